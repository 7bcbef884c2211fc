// macOS: the ARP table comes from the system's `arp` command, run without a shell.

#include <string>
#include <vector>

#include "common/go_format.h"
#include "logger/stdout.h"
#include "scanner/arp_lookup.h"
#include "scanner/command_output.h"
#include "scanner/ipv4.h"

namespace scanner {
namespace {

const char kArpPath[] = "/usr/sbin/arp";

}  // namespace

common::Result<ArpCommand> commandARPforSearchIP(std::string_view address) {
    // Only a plain address reaches the command line: "-d" there would delete the table.
    if (!parseIPv4(address)) {
        return common::fail(common::Sprintf("invalid IP address: %s", address));
    }
    std::vector<std::string> argv{kArpPath, std::string(address)};
    return ArpCommand([argv = std::move(argv)] { return runCommandOutput(argv); });
}

// Each look-up runs the command: no copy of the table is kept.
std::optional<common::Result<std::string>> freshHostEntries(std::string_view,
                                                            const ArpCommandFactory&) {
    return std::nullopt;
}

common::Result<ArpCommand> commandARPforSearchMac(std::string_view mac) {
    logger::Println("find mac:", mac);
    return ArpCommand([] {
        const std::vector<std::string> argv{kArpPath, "-a"};
        return runCommandOutput(argv);
    });
}

}  // namespace scanner
