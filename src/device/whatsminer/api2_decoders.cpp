// The readings of API 2's replies (TCP 4028), both envelopes.

#include "device/whatsminer/decoder_documents.h"
#include "device/whatsminer/whatsminer_decoders.h"

namespace whatsminer {
namespace {

using members::number;
using members::text;

// The firmware's text for a refused command, in either envelope.
std::string refusal(const Json& status) {
    if (auto message = text(status, "Msg"); message && !message->empty()) {
        return *message;
    }
    if (auto code = number(status, "Code")) {
        return "the miner refused the command (code " + std::to_string(static_cast<long>(*code)) +
               ")";
    }
    return "STATUS not found or empty";
}

// The list `name` of a cgminer-envelope reply whose first STATUS is a success.
common::Result<Json> section(const Json& reply, const char* name) {
    const auto* status = members::member(reply, "STATUS");
    if (status != nullptr && status->is_array() && !status->empty()) {
        const auto& first = (*status)[0];
        const auto state = text(first, "STATUS");
        if (state && *state != "S" && *state != "I" && *state != "W") {
            return common::fail(refusal(first));
        }
    } else if (status != nullptr && status->is_string() && status->get<std::string>() != "S") {
        return common::fail(refusal(reply));
    }
    const auto* list = members::member(reply, name);
    if (list == nullptr || !list->is_array()) {
        return common::fail(std::string(name) + " not found or empty");
    }
    return *list;
}

common::Result<Json> firstOf(const Json& reply, const char* name) {
    auto list = section(reply, name);
    if (!list) {
        return list;
    }
    if (list->empty() || !(*list)[0].is_object()) {
        return common::fail(std::string(name) + " not found or empty");
    }
    return (*list)[0];
}

common::Result<Json> summaryOf(const Json& reply) {
    return firstOf(reply, "SUMMARY");
}

}  // namespace

common::Result<Json> api2Message(const Json& reply) {
    const auto state = text(reply, "STATUS");
    if (!state) {
        return common::fail("STATUS not found or empty");
    }
    if (*state != "S") {
        return common::fail(refusal(reply));
    }
    const auto* message = members::member(reply, "Msg");
    return message == nullptr ? Json() : *message;
}

std::optional<std::int64_t> api2Code(const Json& reply) {
    if (auto code = number(reply, "Code")) {
        return members::clampedInteger<std::int64_t>(*code);
    }
    const auto* status = members::member(reply, "STATUS");
    if (status != nullptr && status->is_array() && !status->empty()) {
        if (auto code = number((*status)[0], "Code")) {
            return members::clampedInteger<std::int64_t>(*code);
        }
    }
    return std::nullopt;
}

common::Result<std::string> api2FirmwareFrom(const Json& getVersion) {
    auto message = api2Message(getVersion);
    if (!message) {
        return std::unexpected(message.error());
    }
    auto firmware = text(*message, "fw_ver");
    if (!firmware) {
        return common::fail("fw_ver not found or empty");
    }
    return *firmware;
}

common::Result<std::string> api2ModelFrom(const Json& devdetails) {
    auto first = firstOf(devdetails, "DEVDETAILS");
    if (!first) {
        return std::unexpected(first.error());
    }
    auto model = text(*first, "Model");
    if (!model || model->empty()) {
        return common::fail("Model not found or empty");
    }
    return modelName(*model);
}

common::Result<std::string> api2MacFrom(const Json& minerInfo) {
    auto message = api2Message(minerInfo);
    if (!message) {
        return std::unexpected(message.error());
    }
    auto mac = text(*message, "mac");
    if (!mac || mac->empty()) {
        return common::fail("mac not found or empty");
    }
    return *mac;
}

common::Result<bool> api2LedFrom(const Json& minerInfo) {
    auto message = api2Message(minerInfo);
    if (!message) {
        return std::unexpected(message.error());
    }
    auto led = text(*message, "ledstat");
    if (!led) {
        return common::fail("ledstat not found or empty");
    }
    return *led != "auto";
}

Decoded<Json> api2NetworkFrom(const Json& minerInfo) {
    auto message = api2Message(minerInfo);
    if (!message) {
        return {std::unexpected(message.error()), {}};
    }
    std::vector<std::string> warnings;
    auto network = documents::network(*message, warnings);
    return {std::move(network), std::move(warnings)};
}

common::Result<double> api2UptimeSecondsFrom(const Json& summary) {
    auto first = summaryOf(summary);
    if (!first) {
        return std::unexpected(first.error());
    }
    if (auto uptime = number(*first, "Uptime")) {
        return *uptime;
    }
    if (auto elapsed = number(*first, "Elapsed")) {
        return *elapsed;
    }
    return common::fail("Uptime or Elapsed not found or empty");
}

common::Result<std::vector<std::int64_t>> api2FansFrom(const Json& summary) {
    auto first = summaryOf(summary);
    if (!first) {
        return std::unexpected(first.error());
    }
    std::vector<std::int64_t> fans;
    for (const char* key : {"Fan Speed In", "Fan Speed Out"}) {
        auto speed = number(*first, key);
        if (!speed) {
            return common::fail(std::string(key) + " not found or empty");
        }
        fans.push_back(members::clampedInteger<std::int64_t>(*speed));
    }
    return fans;
}

common::Result<bool> api2MiningFrom(const Json& status) {
    auto message = api2Message(status);
    if (!message) {
        return std::unexpected(message.error());
    }
    auto off = text(*message, "mineroff");
    if (!off) {
        off = text(*message, "btmineroff");
    }
    if (!off) {
        return common::fail("mineroff not found or empty");
    }
    return *off != "true";
}

Decoded<Json> api2ChainsFrom(const Json& devs, const common::Result<Json>& summary) {
    auto list = section(devs, "DEVS");
    if (!list) {
        return {std::unexpected(list.error()), {}};
    }
    std::vector<std::string> warnings;
    double power = 0;
    if (auto first = summary ? summaryOf(*summary)
                             : common::Result<Json>(std::unexpected(summary.error()))) {
        if (auto watts = number(*first, "Power")) {
            power = *watts;
        } else {
            warnings.emplace_back("Power not found or empty");
        }
    } else {
        warnings.push_back("summary: " + first.error().message);
    }
    std::vector<Json> chains;
    const auto boards = static_cast<double>(list->size());
    for (std::size_t position = 0; position < list->size(); ++position) {
        const auto& entry = (*list)[position];
        if (!entry.is_object()) {
            warnings.push_back("DEVS entry " + std::to_string(position) + " is not an object");
            continue;
        }
        const auto reading = [&](std::initializer_list<const char*> keys, bool warn) {
            for (const char* key : keys) {
                if (auto value = number(entry, key)) {
                    return *value;
                }
            }
            if (warn) {
                warnings.push_back(std::string(*keys.begin()) + " not found or empty");
            }
            return 0.0;
        };
        documents::Board board;
        board.index = number(entry, "Slot")
                          .value_or(number(entry, "ASC").value_or(static_cast<double>(position)));
        board.rate = reading({"MHS av"}, true) / 1000;
        board.freq = reading({"Chip Frequency", "Frequency"}, true);
        board.consumption = power / boards;
        board.hwErrors = reading({"Hardware Errors"}, false);
        board.tempBoard = reading({"Temperature"}, true);
        board.tempChip = reading({"Chip Temp Max"}, true);
        chains.push_back(documents::chain(board));
    }
    return {documents::sortedBy(std::move(chains), "index"), std::move(warnings)};
}

Decoded<Json> api2PoolsFrom(const Json& pools) {
    auto list = section(pools, "POOLS");
    if (!list) {
        return {std::unexpected(list.error()), {}};
    }
    static constexpr documents::PoolMembers kMembers{.accepted = "Accepted",
                                                     .acceptedDiff = "Difficulty Accepted",
                                                     .priority = "Priority",
                                                     .rejected = "Rejected",
                                                     .rejectedDiff = "Difficulty Rejected",
                                                     .diffText = "Diff",
                                                     .diffNumber = "Stratum Difficulty",
                                                     .status = "Status",
                                                     .stratumURL = "Stratum URL",
                                                     .url = "URL",
                                                     .user = "User",
                                                     .countsRequired = true};
    std::vector<std::string> warnings;
    auto entries = documents::poolsFrom(*list, kMembers, "POOLS", warnings);
    return {documents::sortedBy(std::move(entries), "priority"), std::move(warnings)};
}

Decoded<Json> api2PsuFrom(const Json& psu) {
    auto message = api2Message(psu);
    if (!message) {
        return {std::unexpected(message.error()), {}};
    }
    std::vector<std::string> warnings;
    auto supply = documents::psu(*message, "fan_speed", "sw_version", warnings);
    return {std::move(supply), std::move(warnings)};
}

common::Result<std::vector<std::string>> api2ErrorCodesFrom(const Json& getErrorCode) {
    auto message = api2Message(getErrorCode);
    if (!message) {
        return std::unexpected(message.error());
    }
    const auto* list = members::member(*message, "error_code");
    if (list == nullptr) {
        return common::fail("error_code not found or empty");
    }
    std::vector<std::string> codes;
    const auto add = [&](const Json& entry, const std::string& key) {
        if (!key.empty()) {
            codes.push_back(key);
        } else if (entry.is_string()) {
            codes.push_back(entry.get<std::string>());
        } else if (entry.is_number()) {
            codes.push_back(entry.dump());
        }
    };
    if (list->is_object()) {
        for (const auto& [code, when] : list->items()) {
            add(when, code);
        }
        return codes;
    }
    if (!list->is_array()) {
        return common::fail("error_code not found or empty");
    }
    for (const auto& entry : *list) {
        if (entry.is_object()) {
            for (const auto& [code, when] : entry.items()) {
                add(when, code);
            }
        } else {
            add(entry, "");
        }
    }
    return codes;
}

common::Result<std::vector<std::string>> legacyErrorCodesFrom(const Json& summary) {
    auto first = summaryOf(summary);
    if (!first) {
        return std::unexpected(first.error());
    }
    std::vector<std::string> codes;
    const auto count = number(*first, "Error Code Count");
    const auto limit = count ? members::clampedInteger<int>(*count) : 1000;
    for (int n = 0; n < limit; ++n) {
        const auto code = number(*first, "Error Code " + std::to_string(n));
        if (!code) {
            break;
        }
        codes.push_back(std::to_string(members::clampedInteger<std::int64_t>(*code)));
    }
    return codes;
}

common::Result<TokenSeed> api2TokenSeedFrom(const Json& getToken) {
    auto message = api2Message(getToken);
    if (!message) {
        return std::unexpected(message.error());
    }
    TokenSeed seed;
    for (auto [key, field] : {std::pair{"time", &seed.time}, std::pair{"salt", &seed.salt},
                              std::pair{"newsalt", &seed.newsalt}}) {
        auto value = text(*message, key);
        if (!value || value->empty()) {
            return common::fail(std::string(key) + " not found or empty");
        }
        *field = std::move(*value);
    }
    return seed;
}

Decoded<Tuning> api2TuningFrom(const Json& summary) {
    auto first = summaryOf(summary);
    if (!first) {
        return {std::unexpected(first.error()), {}};
    }
    std::vector<std::string> warnings;
    Tuning tuning;
    if (auto mode = text(*first, "Power Mode")) {
        std::transform(mode->begin(), mode->end(), mode->begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        tuning.powerMode = *mode;
    } else {
        warnings.emplace_back("Power Mode not found or empty");
    }
    if (auto limit = number(*first, "Power Limit")) {
        tuning.powerLimit = members::clampedInteger<std::int64_t>(*limit);
    } else {
        warnings.emplace_back("Power Limit not found or empty");
    }
    return {tuning, std::move(warnings)};
}

}  // namespace whatsminer
