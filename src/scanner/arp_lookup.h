#pragma once

// Lookups in the host's ARP table between IPv4 and MAC addresses. Miners on DHCP change their
// addresses; their MAC addresses stay.
//
// The lookups are blocking (they read a file or run a process): call them from the blocking
// pool, e.g. `co_await common::offload(pool, [&] { return scanner::getMacAddress(ip, f); })`.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace scanner {

// A ready query of the ARP table: running it yields the table as text, one entry a line.
using ArpCommand = std::function<common::Result<std::string>()>;
// Builds the query for one address or MAC, or fails without running anything.
using ArpCommandFactory = std::function<common::Result<ArpCommand>(std::string_view)>;

// The table's entries for one IPv4 address (on macOS `arp <address>`). Anything but a plain
// dotted IPv4 address fails with "invalid IP address: <text>": the text never reaches a command
// line.
common::Result<ArpCommand> commandARPforSearchIP(std::string_view address);
// The whole table (on macOS `arp -a`); writes "find mac: <mac>" to standard output first.
common::Result<ArpCommand> commandARPforSearchMac(std::string_view mac);

// The MAC on the first line that mentions `address`, exactly as printed there ("-" read as ":").
// Errors: the factory's or the command's own, "no MAC address found in arp" (that line shows no
// MAC, e.g. an incomplete entry), "MAC address not found for IP: <address>".
// The whole table text is written to standard output after "outputString:".
common::Result<std::string> getMacAddress(std::string_view address,
                                          const ArpCommandFactory& factory);

// getMacAddress without blocking, same output and result, where the factory is the host's
// table query and the process's copy of the table is fresh (see arp_snapshot.h): the look-ups
// of most devices need no hop to the blocking pool. nullopt otherwise: call getMacAddress.
std::optional<common::Result<std::string>> getMacAddressIfFresh(std::string_view address,
                                                                const ArpCommandFactory& factory);

// The entries of `address` from the process's fresh copy of the host's table, when `factory`
// is `commandARPforSearchIP` and the platform keeps such a copy; nullopt otherwise.
std::optional<common::Result<std::string>> freshHostEntries(std::string_view address,
                                                            const ArpCommandFactory& factory);

// The IPv4 addresses of the lines that show `mac` in any of its four forms, duplicates removed,
// in table order. Errors: the factory's or the command's own, "no IP address found in arp" (a
// matching line without an address), "IP address not found for MAC: <mac>".
common::Result<std::vector<std::string>> findIPInNetwork(std::string_view mac,
                                                         const ArpCommandFactory& factory);

}  // namespace scanner
