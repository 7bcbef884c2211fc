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

// Where each API writes a pool's members; null where it writes none. The members marked
// required give a warning when missing ("error convert <member>").
struct PoolMembers {
    const char* accepted;
    const char* acceptedDiff;
    const char* priority;
    const char* rejected;
    const char* rejectedDiff;
    const char* diffText;    // the difficulty as a text, when written so
    const char* diffNumber;  // else as a number
    const char* status;
    const char* stratumURL;
    const char* url;
    const char* user;
    bool countsRequired;  // accepted and rejected among the required members
};

inline std::vector<Json> poolsFrom(const Json& list, const PoolMembers& names, const char* what,
                                   std::vector<std::string>& warnings) {
    std::vector<Json> entries;
    for (const auto& element : list) {
        if (!element.is_object()) {
            warnings.push_back(std::string(what) + " entry is not an object");
            continue;
        }
        const auto read = [&](auto value, const char* key, bool required) {
            if (!value && required) {
                warnings.push_back(std::string("error convert ") + key);
            }
            return value;
        };
        const auto number = [&](const char* key, bool required = false) {
            return key == nullptr ? 0.0
                                  : read(members::number(element, key), key, required).value_or(0);
        };
        const auto text = [&](const char* key, bool required = false) {
            return key == nullptr ? std::string()
                                  : read(members::text(element, key), key, required).value_or("");
        };
        PoolEntry pool;
        pool.accepted = number(names.accepted, names.countsRequired);
        pool.acceptedDiff = number(names.acceptedDiff);
        pool.priority = number(names.priority, true);
        pool.rejected = number(names.rejected, names.countsRequired);
        pool.rejectedDiff = number(names.rejectedDiff);
        const auto diff = names.diffText ? members::text(element, names.diffText) : std::nullopt;
        pool.diff = diff.value_or(members::formatF(number(names.diffNumber)));
        pool.status = text(names.status, true);
        pool.stratumURL = text(names.stratumURL);
        pool.url = text(names.url, true);
        pool.user = text(names.user, true);
        entries.push_back(documents::pool(pool));
    }
    return entries;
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

// The power supply: {"fan": the fan speed as a number, "model", "temp": [0], "version"}.
inline Json psu(const Json& section, const char* fanKey, const char* versionKey,
                std::vector<std::string>& warnings) {
    const auto fan = members::numberOrText(section, fanKey);
    if (!fan) {
        warnings.push_back(std::string(fanKey) + " not found or empty");
    }
    return Json{{"fan", members::clampedInteger<std::int64_t>(fan.value_or(0))},
                {"model", members::text(section, "model").value_or("")},
                {"temp", Json::array({0})},
                {"version", members::text(section, versionKey).value_or("")}};
}

}  // namespace whatsminer::documents
