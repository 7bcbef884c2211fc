#pragma once

// The JSON forms of the shared records (a hash board, a pool, the network settings) as both APIs'
// decoders build them, with the records' own keys, and what they share in reading lists.

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "device/whatsminer/reply_members.h"

namespace whatsminer::documents {

using Json = nlohmann::json;

struct Board {
    double index = 0;
    double rate = 0;  // GH/s
    double freq = 0;
    double consumption = 0;
    double hwErrors = 0;
    double tempBoard = 0;
    double tempChip = 0;
};

inline Json chain(const Board& board) {
    using members::clampedFloat;
    using members::clampedInteger;
    return Json{{"index", clampedInteger<std::int16_t>(board.index)},
                {"rate", clampedFloat(board.rate)},
                {"voltage", 0},
                {"freq", clampedFloat(board.freq)},
                {"consumption", clampedFloat(board.consumption)},
                {"HWErrors", clampedInteger<std::int64_t>(board.hwErrors)},
                {"tempBoard", clampedInteger<std::int16_t>(board.tempBoard)},
                {"tempChip", clampedInteger<std::int16_t>(board.tempChip)}};
}

struct PoolEntry {
    double accepted = 0;
    double acceptedDiff = 0;
    double priority = 0;
    double rejected = 0;
    double rejectedDiff = 0;
    std::string diff;
    std::string status;
    std::string stratumURL;
    std::string url;
    std::string user;
};

inline Json pool(const PoolEntry& entry) {
    using members::clampedInteger;
    return Json{{"accepted", clampedInteger<std::int64_t>(entry.accepted)},
                {"acceptedDiff", members::formatF(entry.acceptedDiff)},
                {"priority", clampedInteger<std::int64_t>(entry.priority)},
                {"rejected", clampedInteger<std::int64_t>(entry.rejected)},
                {"rejectedDiff", members::formatF(entry.rejectedDiff)},
                {"diff", entry.diff},
                {"status", entry.status},
                {"stratumURL", entry.stratumURL},
                {"url", entry.url},
                {"user", entry.user}};
}

// In the order of `key` (stable: entries of equal rank keep the miner's order).
inline Json sortedBy(std::vector<Json> entries, const char* key) {
    std::stable_sort(entries.begin(), entries.end(), [key](const Json& a, const Json& b) {
        return a[key].get<std::int64_t>() < b[key].get<std::int64_t>();
    });
    return Json(std::move(entries));
}

// DNS servers as one text, joined by ",", however the firmware separates them.
inline std::string joinedServers(const std::string& written) {
    std::string joined;
    std::string server;
    const auto flush = [&] {
        if (!server.empty()) {
            joined += (joined.empty() ? "" : ",") + server;
            server.clear();
        }
    };
    for (const char c : written) {
        if (c == ' ' || c == ',' || c == ';' || c == '\t') {
            flush();
        } else {
            server += c;
        }
    }
    flush();
    return joined;
}

// The network settings from a section with ip, proto, netmask, gateway, dns and hostname.
inline Json network(const Json& section, std::vector<std::string>& warnings) {
    const auto read = [&](const char* key) {
        auto value = members::text(section, key);
        if (!value) {
            warnings.push_back(std::string(key) + " not found or empty");
        }
        return value.value_or("");
    };
    const auto hostname = read("hostname");
    const auto proto = read("proto");
    std::string lower = proto;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto ip = read("ip");
    const auto netmask = read("netmask");
    const auto gateway = read("gateway");
    const auto dns = read("dns");
    return Json{{"hostname", hostname}, {"dhcp", lower == "dhcp"},
                {"ipaddress", ip},      {"netmask", netmask},
                {"gateway", gateway},   {"dnsservers", joinedServers(dns)}};
}

}  // namespace whatsminer::documents
