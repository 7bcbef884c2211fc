#pragma once

// Linux: the ARP table is read from /proc/net/arp and rendered as the lines `arp -a` prints,
// so the shared lookups read it as they read the command's output. The look-ups of one
// address read it through the process's shared copy (arp_snapshot.h); the searches for a MAC
// read it afresh each time.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "scanner/ipv4.h"

namespace scanner {

inline constexpr char kProcNetArpPath[] = "/proc/net/arp";

// One line per entry of the /proc/net/arp text (its header skipped):
//   ? (192.168.1.20) at 00:1c:42:0a:0b:0c [ether] on eth0
//   ? (192.168.1.21) at <incomplete> on eth0
// An entry whose resolution has not completed shows no MAC: the kernel lists it with
// 00:00:00:00:00:00, which is nobody's address. With `onlyAddress`, only that address's entries.
std::string renderProcNetArp(std::string_view procText, std::optional<IPv4> onlyAddress);

// The same lines, grouped by address (each address's lines in table order).
std::unordered_map<IPv4, std::string> renderProcNetArpByAddress(std::string_view procText);

// Where the table is read: /proc/net/arp, or the file VETRA_TEST_PROC_NET_ARP names (a test
// knob: a table in the same form, for benchmarks and tests that need a farm's table).
std::string procNetArpPath();

}  // namespace scanner
