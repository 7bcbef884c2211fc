#pragma once

// MAC address spellings. Miners and ARP tables print the same MAC in different ways: upper or
// lower case, with or without the leading zero of each group.

#include <array>
#include <string>
#include <string_view>

#include "common/error.h"

namespace scanner {

// Lower case, six ":"-separated groups, one-character groups padded with "0":
// 0:1C:42:A:B:C -> 00:1c:42:0a:0b:0c. Anything but six groups fails with
// "invalid MAC address format" (a "-"-separated MAC does too); digits are not checked.
common::Result<std::string> NormalizeMAC(std::string_view mac);

// The four forms in the order the ARP search tries them. All four are empty when the MAC cannot
// be normalised (logged at information level).
struct MACFormats {
    std::string fullUpper;   // 00:1C:42:0A:0B:0C
    std::string shortUpper;  // 0:1C:42:A:B:C
    std::string fullLower;   // 00:1c:42:0a:0b:0c
    std::string shortLower;  // 0:1c:42:a:b:c

    std::array<const std::string*, 4> inSearchOrder() const {
        return {&fullUpper, &shortUpper, &fullLower, &shortLower};
    }
};
MACFormats generateMACFormats(std::string_view mac);

// Leading zeros of every ":"-separated group removed, an all-zero group written as "0":
// 00:00:0a:10:ff:01 -> 0:0:a:10:ff:1.
std::string shortenMAC(std::string_view mac);

}  // namespace scanner
