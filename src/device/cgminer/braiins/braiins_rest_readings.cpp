// The Braiins OS REST decoders of the readings: hash boards and chips, fans, cooling, pools,
// network, error codes, the light and the tuner.

#include <cmath>
#include <cstdio>

#include "device/cgminer/braiins/braiins_rest_decoders.h"
#include "device/cgminer/braiins/braiins_rest_values.h"
#include "device/cgminer/reply_values.h"

namespace cgminer::braiins {
namespace {

using namespace rest_values;

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        out += (i == 0 ? "" : std::string(separator)) + texts[i];
    }
    return out;
}

// The host of a pool URL: "stratum+tcp://pool.example:3333/x" gives "pool.example".
std::string hostOf(const std::string& url) {
    const auto scheme = url.find("://");
    const auto start = scheme == std::string::npos ? 0 : scheme + 3;
    const auto end = url.find_first_of(":/", start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A number as the firmware's own pages print it: whole numbers without a fraction.
std::string numberText(double value) {
    char text[32];
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 1e15) {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    } else {
        std::snprintf(text, sizeof text, "%g", value);
    }
    return text;
}

std::string tunerStateName(std::int64_t state) {
    switch (state) {
        case 1:
            return "Disabled";
        case 2:
            return "Stable";
        case 3:
            return "Tuning";
        case 4:
            return "Error";
        case 5:
            return "Continuous tuning";
        case 6:
            return "Preheating";
        default:
            return "Tuner state " + std::to_string(state);
    }
}

}  // namespace

common::Result<Boards> boardsFrom(const Json& hashboards, double consumptionWatts) {
    const Json* list = listAt(hashboards, "hashboards");
    if (list == nullptr) {
        return std::unexpected(notFound("hashboards"));
    }
    Boards read;
    const auto boards =
        std::ranges::count_if(*list, [](const Json& entry) { return entry.is_object(); });
    const auto share = boards == 0 ? 0 : consumptionWatts / static_cast<double>(boards);
    for (std::size_t position = 0; position < list->size(); ++position) {
        const Json& entry = (*list)[position];
        if (!entry.is_object()) {
            read.warnings.push_back("hashboard " + std::to_string(position) +
                                    " is not an object; left out");
            continue;
        }
        Board board;
        board.index = truncateToInt16(static_cast<double>(read.boards.size()));
        board.rate = toFloat32(
            numberOrZero(entry, {"stats", "real_hashrate", "last_5s", "gigahash_per_second"}));
        board.voltage =
            toFloat32(std::round(numberOrZero(entry, {"current_voltage", "volt"}) * 1000) / 10);
        board.frequency = toFloat32(numberOrZero(entry, {"current_frequency", "hertz"}) / 1e6);
        board.consumption = toFloat32(share);
        board.hwErrors = truncateToInt64(
            numberOrZero(entry, {"stats", "error_hashrate", "megahash_per_second"}));
        board.tempBoard = truncateToInt16(numberOrZero(entry, {"board_temp", "degree_c"}));
        board.tempChip =
            truncateToInt16(numberOrZero(entry, {"highest_chip_temp", "temperature", "degree_c"}));
        board.chips = truncateToInt64(numberOrZero(entry, {"chips_count"}));
        if (board.chips < 0 || board.chips > kMostChips) {
            read.warnings.push_back("hashboard " + std::to_string(position) + " reports " +
                                    std::to_string(board.chips) + " chips; left at 0");
            board.chips = 0;
        }
        read.boards.push_back(board);
    }
    return read;
}

ChipRows chipRatesFrom(const std::vector<Board>& boards) {
    ChipRows rows;
    for (const auto& board : boards) {
        if (board.chips > 0) {
            rows.emplace_back(static_cast<std::size_t>(board.chips),
                              truncateToInt64(board.rate / static_cast<double>(board.chips)));
        }
    }
    return rows;
}

ChipRows chipTemperaturesFrom(const std::vector<Board>& boards) {
    ChipRows rows;
    for (const auto& board : boards) {
        if (board.chips > 0) {
            rows.emplace_back(static_cast<std::size_t>(board.chips), board.tempChip);
        }
    }
    return rows;
}

common::Result<Fans> fansFrom(const Json& cooling) {
    const Json* list = listAt(cooling, "fans");
    if (list == nullptr) {
        return std::unexpected(notFound("fans"));
    }
    Fans read;
    for (std::size_t position = 0; position < list->size(); ++position) {
        auto rpm = numberAt((*list)[position], {"rpm"});
        if (!rpm) {
            read.warnings.push_back("fan " + std::to_string(position) + " has no rpm; left out");
            continue;
        }
        read.rpms.push_back(truncateToInt64(*rpm));
    }
    return read;
}

common::Result<bool> liquidCoolingFrom(const Json& configuration) {
    if (!configuration.is_object()) {
        return common::fail("the miner configuration is not an object");
    }
    const Json* mode = memberAt(configuration, {"temperature"});
    return mode != nullptr && mode->is_object() &&
           (mode->contains("immersion") || mode->contains("hydro"));
}

common::Result<Pools> poolsFrom(const Json& groups) {
    if (!groups.is_array()) {
        return common::fail("pools: the answer is not a list of pool groups");
    }
    Pools read;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const Json* pools = listAt(groups[g], "pools");
        if (pools == nullptr) {
            read.warnings.push_back("pool group " + std::to_string(g) + " has no pools list");
            continue;
        }
        for (const auto& entry : *pools) {
            if (!entry.is_object()) {
                read.warnings.push_back("a pool of group " + std::to_string(g) +
                                        " is not an object; left out");
                continue;
            }
            Pool pool;
            pool.url = textAt(entry, {"url"}).value_or("");
            pool.user = textAt(entry, {"user"}).value_or("");
            pool.stratumUrl = hostOf(pool.url);
            pool.accepted = truncateToInt64(numberOrZero(entry, {"stats", "accepted_shares"}));
            pool.rejected = truncateToInt64(numberOrZero(entry, {"stats", "rejected_shares"}));
            pool.diff = formatF(numberOrZero(entry, {"stats", "last_difficulty"}));
            pool.acceptedDiff = formatF(0);
            pool.rejectedDiff = formatF(0);
            pool.priority = static_cast<std::int64_t>(read.pools.size());
            const auto flag = [&](const char* key) {
                const Json* value = memberAt(entry, {key});
                return value != nullptr && value->is_boolean() && value->get<bool>();
            };
            pool.status = !flag("enabled") ? "Disabled" : flag("alive") ? "Alive" : "Dead";
            read.pools.push_back(std::move(pool));
        }
    }
    return read;
}

std::string firstGroupNameFrom(const Json& groups) {
    if (!groups.is_array() || groups.empty()) {
        return {};
    }
    return textAt(groups.front(), {"name"}).value_or("");
}

common::Result<Network> networkFrom(const Json& network, const std::string& host) {
    if (!network.is_object()) {
        return common::fail("network: the answer is not an object");
    }
    Network read;
    read.hostname = textAt(network, {"hostname"}).value_or("");
    read.dhcp = numberOrZero(network, {"protocol"}) == 1;
    const Json* networks = listAt(network, "networks");
    const Json* first = networks != nullptr && !networks->empty() ? &networks->front() : nullptr;
    read.address = first != nullptr ? textAt(*first, {"address"}).value_or("") : "";
    if (read.address.empty()) {
        read.address = host;
    }
    read.netmask = first != nullptr ? textAt(*first, {"netmask"}).value_or("") : "";
    read.gateway = textAt(network, {"default_gateway"}).value_or("");
    std::vector<std::string> dns;
    if (const Json* servers = listAt(network, "dns_servers")) {
        for (const auto& server : *servers) {
            if (server.is_string()) {
                dns.push_back(server.get<std::string>());
            }
        }
    }
    read.dnsServers = joined(dns, ",");
    return read;
}

common::Result<std::vector<std::string>> errorCodesFrom(const Json& errors) {
    const Json* list = listAt(errors, "errors");
    if (list == nullptr) {
        return std::unexpected(notFound("errors"));
    }
    std::vector<std::string> codes;
    for (const auto& entry : *list) {
        const Json* entryCodes = listAt(entry, "error_codes");
        if (entryCodes == nullptr) {
            continue;
        }
        for (const auto& code : *entryCodes) {
            if (auto text = code.is_string() ? std::optional(code.get<std::string>())
                                             : textAt(code, {"code"})) {
                codes.push_back(std::move(*text));
            }
        }
    }
    return codes;
}

common::Result<bool> locateFrom(const Json& answer) {
    if (!answer.is_boolean()) {
        return common::fail("actions/locate: the answer is not true or false");
    }
    return answer.get<bool>();
}

common::Result<std::string> profileFrom(const Json& tunerState) {
    auto state = numberAt(tunerState, {"overall_tuner_state"});
    if (!state) {
        return std::unexpected(notFound("overall_tuner_state"));
    }
    std::string text = tunerStateName(truncateToInt64(*state));
    if (auto watts = numberAt(tunerState,
                              {"mode_state", "powertargetmodestate", "current_target", "watt"})) {
        text += ", power target " + numberText(*watts) + " W";
    } else if (auto terahash = numberAt(tunerState, {"mode_state", "hashratetargetmodestate",
                                                     "current_target", "terahash_per_second"})) {
        text += ", hashrate target " + numberText(*terahash) + " TH/s";
    }
    nlohmann::ordered_json profile;
    profile["Braiins"]["ProfileData"] = text;
    return profile.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace cgminer::braiins
