#pragma once

// Linux: the ARP table is read from /proc/net/arp and rendered as the lines `arp -a` prints,
// so the shared lookups read it as they read the command's output.

#include <optional>
#include <string>
#include <string_view>

#include "scanner/ipv4.h"

namespace scanner {

inline constexpr char kProcNetArpPath[] = "/proc/net/arp";

// One line per entry of the /proc/net/arp text (its header skipped):
//   ? (192.168.1.20) at 00:1c:42:0a:0b:0c [ether] on eth0
//   ? (192.168.1.21) at <incomplete> on eth0
// An entry whose resolution has not completed shows no MAC: the kernel lists it with
// 00:00:00:00:00:00, which is nobody's address. With `onlyAddress`, only that address's entries.
std::string renderProcNetArp(std::string_view procText, std::optional<IPv4> onlyAddress);

}  // namespace scanner
