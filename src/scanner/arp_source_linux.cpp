#include "scanner/arp_source_linux.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "common/go_format.h"
#include "logger/stdout.h"
#include "scanner/arp_lookup.h"
#include "scanner/arp_snapshot.h"

namespace scanner {
namespace {

// Flag of an entry whose hardware address is known (ATF_COM in <net/if_arp.h>).
constexpr unsigned kEntryComplete = 0x2;
constexpr std::string_view kEthernetType = "0x1";

std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (true) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string_view::npos) {
            return fields;
        }
        const auto end = std::min(line.find_first_of(" \t", at), line.size());
        fields.push_back(line.substr(at, end - at));
        at = end;
    }
}

unsigned parseFlags(std::string_view text) {
    if (text.starts_with("0x")) {
        text.remove_prefix(2);
    }
    unsigned flags = 0;
    std::from_chars(text.data(), text.data() + text.size(), flags, 16);
    return flags;
}

common::Result<std::string> readProcNetArp() {
    const auto path = procNetArpPath();
    std::ifstream file(path);
    if (!file) {
        return common::fail(common::Sprintf("open %s: %s", path, std::strerror(errno)));
    }
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// One entry's line as `arp -a` prints it, with its address; nullopt for the header and lines
// that are not entries.
std::optional<std::pair<IPv4, std::string>> renderEntry(std::string_view line) {
    // IP address, HW type, Flags, HW address, Mask, Device
    const auto fields = fieldsOf(line);
    if (fields.size() < 6) {
        return std::nullopt;
    }
    const auto address = parseIPv4(fields[0]);
    if (!address) {
        return std::nullopt;
    }
    std::string rendered = common::Sprint("? (", fields[0], ") at ");
    if (parseFlags(fields[2]) & kEntryComplete) {
        rendered += common::Sprint(fields[3], fields[1] == kEthernetType ? " [ether]" : "");
    } else {
        rendered += "<incomplete>";
    }
    rendered += common::Sprint(" on ", fields[5], "\n");
    return std::pair{*address, std::move(rendered)};
}

template <class Each>
void forEachEntry(std::string_view procText, Each each) {
    bool header = true;
    while (!procText.empty()) {
        const auto end = std::min(procText.find('\n'), procText.size());
        const auto line = procText.substr(0, end);
        procText.remove_prefix(std::min(end + 1, procText.size()));
        if (std::exchange(header, false)) {
            continue;
        }
        if (auto entry = renderEntry(line)) {
            each(entry->first, entry->second);
        }
    }
}

common::Result<ArpCommand> tableQuery(std::optional<IPv4> onlyAddress) {
    return ArpCommand([onlyAddress]() -> common::Result<std::string> {
        const auto text = readProcNetArp();
        if (!text) {
            return text;
        }
        return renderProcNetArp(*text, onlyAddress);
    });
}

}  // namespace

std::string renderProcNetArp(std::string_view procText, std::optional<IPv4> onlyAddress) {
    std::string rendered;
    forEachEntry(procText, [&](IPv4 address, const std::string& line) {
        if (!onlyAddress || address == *onlyAddress) {
            rendered += line;
        }
    });
    return rendered;
}

std::unordered_map<IPv4, std::string> renderProcNetArpByAddress(std::string_view procText) {
    std::unordered_map<IPv4, std::string> byAddress;
    forEachEntry(procText,
                 [&](IPv4 address, const std::string& line) { byAddress[address] += line; });
    return byAddress;
}

std::string procNetArpPath() {
    const char* knob = std::getenv("VETRA_TEST_PROC_NET_ARP");
    return knob != nullptr && *knob != '\0' ? std::string(knob) : std::string(kProcNetArpPath);
}

ArpSnapshot& hostArpSnapshot() {
    static ArpSnapshot snapshot(
        []() -> common::Result<ArpSnapshot::Entries> {
            const auto text = readProcNetArp();
            if (!text) {
                return std::unexpected(text.error());
            }
            return renderProcNetArpByAddress(*text);
        },
        std::chrono::seconds(1));
    return snapshot;
}

std::optional<common::Result<std::string>> freshHostEntries(std::string_view address,
                                                            const ArpCommandFactory& factory) {
    const auto* query = factory.target<common::Result<ArpCommand> (*)(std::string_view)>();
    const auto number = parseIPv4(address);
    if (query == nullptr || *query != &commandARPforSearchIP || !number) {
        return std::nullopt;
    }
    return hostArpSnapshot().freshEntriesOf(*number);
}

common::Result<ArpCommand> commandARPforSearchIP(std::string_view address) {
    const auto number = parseIPv4(address);
    if (!number) {
        return common::fail(common::Sprintf("invalid IP address: %s", address));
    }
    return ArpCommand([address = *number] { return hostArpSnapshot().entriesOf(address); });
}

common::Result<ArpCommand> commandARPforSearchMac(std::string_view mac) {
    logger::Println("find mac:", mac);
    return tableQuery(std::nullopt);
}

}  // namespace scanner
