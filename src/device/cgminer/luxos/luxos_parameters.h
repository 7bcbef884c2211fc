#pragma once

// Values that go into a LuxOS command parameter. LuxOS separates the fields of a parameter with
// commas, so a value holding one would shift every field after it (or, in a network change, add
// a setting of its own): such values are refused before anything is sent.

#include <string>
#include <string_view>

#include "device/cgminer/network_values.h"

namespace cgminer {

// A value that can stand as one field of a parameter: it holds no comma.
bool isParameterField(std::string_view text);
// The shortest decimal form without exponent: 13.5 -> 13.5, 13 -> 13, 0.0000001 -> 0.0000001.
std::string shortestDecimal(double value);

}  // namespace cgminer
