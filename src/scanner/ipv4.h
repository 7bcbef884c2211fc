#pragma once

// IPv4 addresses as 32-bit numbers, most significant byte first, and their dotted text form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace scanner {

using IPv4 = std::uint32_t;

// Parses strict dotted decimal: four fields of 0..255, no blanks, no leading zeros ("010" is
// refused, because tools read it as octal while others read it as decimal).
std::optional<IPv4> parseIPv4(std::string_view text);

std::string formatIPv4(IPv4 address);

// True when the text is an IPv6 address (with or without a zone), which the scan refuses.
bool isIPv6Text(std::string_view text);

}  // namespace scanner
