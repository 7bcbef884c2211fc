#pragma once

// The firmware families of the driver, one line each, in the order detection tries them: the
// first whose probe claims a miner drives it. Stock comes last: it is the fallback, whose column
// a record holds until detection is done, and which drives (with a device type that fails) a
// miner no family claims.
//
// FAMILY(name) stands for the folder <name>/, whose CMakeLists.txt adds the family's sources
// (the build reads the names from here), and for its entry `const Family <name>Family`, defined
// in <name>/<name>_family.cpp. A new family is its folder and one line here.

#include "device/cgminer/family.h"

// clang-format off
#define VETRA_CGMINER_FAMILIES(FAMILY) \
    FAMILY(vnish)                      \
    FAMILY(avalon)                     \
    FAMILY(luxos)                      \
    FAMILY(braiins)                    \
    FAMILY(stock)
// clang-format on

namespace cgminer {

#define VETRA_CGMINER_DECLARE_FAMILY(name) extern const Family name##Family;
VETRA_CGMINER_FAMILIES(VETRA_CGMINER_DECLARE_FAMILY)
#undef VETRA_CGMINER_DECLARE_FAMILY

}  // namespace cgminer
