// The readings of API 3's replies (TCP 4433): get.device.info and the sections of
// get.miner.status. Hash rates are in TH/s.

#include "device/whatsminer/decoder_documents.h"
#include "device/whatsminer/whatsminer_decoders.h"

namespace whatsminer {
namespace {

using members::number;
using members::text;

// A section (object or list) of an answer's msg.
common::Result<Json> sectionOf(const Json& reply, const char* name) {
    auto message = api3Message(reply);
    if (!message) {
        return message;
    }
    const auto* found = members::member(*message, name);
    if (found == nullptr || found->is_null()) {
        return common::fail(std::string(name) + " not found or empty");
    }
    return *found;
}

common::Result<Json> objectSection(const Json& reply, const char* name) {
    auto found = sectionOf(reply, name);
    if (found && !found->is_object()) {
        return common::fail(std::string(name) + " not found or empty");
    }
    return found;
}

common::Result<std::string> textIn(const Json& reply, const char* section, const char* key) {
    auto object = objectSection(reply, section);
    if (!object) {
        return std::unexpected(object.error());
    }
    auto value = text(*object, key);
    if (!value || value->empty()) {
        return common::fail(std::string(key) + " not found or empty");
    }
    return *value;
}

}  // namespace

common::Result<Json> api3Message(const Json& reply) {
    const auto code = number(reply, "code");
    if (!code) {
        return common::fail("code not found or empty");
    }
    if (*code != 0) {
        if (auto message = text(reply, "msg"); message && !message->empty()) {
            return common::fail(*message);
        }
        return common::fail("the miner refused the command (code " +
                            std::to_string(members::clampedInteger<long>(*code)) + ")");
    }
    const auto* message = members::member(reply, "msg");
    return message == nullptr ? Json() : *message;
}

std::optional<std::int64_t> api3Code(const Json& reply) {
    if (auto code = number(reply, "code")) {
        return members::clampedInteger<std::int64_t>(*code);
    }
    return std::nullopt;
}

common::Result<std::string> api3FirmwareFrom(const Json& deviceInfo) {
    return textIn(deviceInfo, "system", "fwversion");
}

common::Result<std::string> api3ModelFrom(const Json& deviceInfo) {
    auto type = textIn(deviceInfo, "miner", "type");
    if (!type) {
        return type;
    }
    return modelName(*type);
}

common::Result<std::string> api3MacFrom(const Json& deviceInfo) {
    return textIn(deviceInfo, "network", "mac");
}

common::Result<bool> api3LedFrom(const Json& deviceInfo) {
    auto led = textIn(deviceInfo, "system", "ledstatus");
    if (!led) {
        return std::unexpected(led.error());
    }
    return *led != "auto";
}

common::Result<bool> api3MiningFrom(const Json& deviceInfo) {
    auto working = textIn(deviceInfo, "miner", "working");
    if (!working) {
        return std::unexpected(working.error());
    }
    return *working == "true";
}

Decoded<Json> api3NetworkFrom(const Json& deviceInfo) {
    auto section = objectSection(deviceInfo, "network");
    if (!section) {
        return {std::unexpected(section.error()), {}};
    }
    std::vector<std::string> warnings;
    auto network = documents::network(*section, warnings);
    return {std::move(network), std::move(warnings)};
}

Decoded<Json> api3PsuFrom(const Json& deviceInfo) {
    auto power = objectSection(deviceInfo, "power");
    if (!power) {
        return {std::unexpected(power.error()), {}};
    }
    std::vector<std::string> warnings;
    auto supply = documents::psu(*power, "fanspeed", "swversion", warnings);
    return {std::move(supply), std::move(warnings)};
}

common::Result<std::vector<std::string>> api3ErrorCodesFrom(const Json& deviceInfo) {
    auto message = api3Message(deviceInfo);
    if (!message) {
        return std::unexpected(message.error());
    }
    std::vector<std::string> codes;
    const auto* list = members::member(*message, "error-code");
    if (list == nullptr || !list->is_array()) {
        return codes;
    }
    for (const auto& entry : *list) {
        if (!entry.is_object()) {
            continue;
        }
        for (const auto& [code, when] : entry.items()) {
            if (code != "reason") {
                codes.push_back(code);
            }
        }
    }
    return codes;
}

common::Result<std::string> api3SaltFrom(const Json& deviceInfo) {
    auto message = api3Message(deviceInfo);
    if (!message) {
        return std::unexpected(message.error());
    }
    auto salt = text(*message, "salt");
    if (!salt || salt->empty()) {
        return common::fail("salt not found or empty");
    }
    return *salt;
}

common::Result<double> api3UptimeSecondsFrom(const Json& summary) {
    auto section = objectSection(summary, "summary");
    if (!section) {
        return std::unexpected(section.error());
    }
    if (auto boot = number(*section, "bootup-time")) {
        return *boot;
    }
    if (auto elapsed = number(*section, "elapsed")) {
        return *elapsed;
    }
    return common::fail("bootup-time or elapsed not found or empty");
}

common::Result<std::vector<std::int64_t>> api3FansFrom(const Json& summary) {
    auto section = objectSection(summary, "summary");
    if (!section) {
        return std::unexpected(section.error());
    }
    std::vector<std::int64_t> fans;
    for (const char* key : {"fan-speed-in", "fan-speed-out"}) {
        auto speed = number(*section, key);
        if (!speed) {
            return common::fail(std::string(key) + " not found or empty");
        }
        fans.push_back(members::clampedInteger<std::int64_t>(*speed));
    }
    return fans;
}

Decoded<Json> api3ChainsFrom(const Json& edevs, const common::Result<Json>& summary) {
    auto list = sectionOf(edevs, "edevs");
    if (list && !list->is_array()) {
        list = common::fail("edevs not found or empty");
    }
    if (!list) {
        return {std::unexpected(list.error()), {}};
    }
    std::vector<std::string> warnings;
    double power = 0;
    Json boardTemperatures = Json::array();
    auto totals = summary ? objectSection(*summary, "summary")
                          : common::Result<Json>(std::unexpected(summary.error()));
    if (totals) {
        if (auto watts = number(*totals, "power-realtime")) {
            power = *watts;
        } else {
            warnings.emplace_back("power-realtime not found or empty");
        }
        if (const auto* temperatures = members::member(*totals, "board-temperature");
            temperatures != nullptr && temperatures->is_array()) {
            boardTemperatures = *temperatures;
        }
    } else {
        warnings.push_back("summary: " + totals.error().message);
    }
    std::vector<Json> chains;
    const auto boards = static_cast<double>(list->size());
    for (std::size_t position = 0; position < list->size(); ++position) {
        const auto& entry = (*list)[position];
        if (!entry.is_object()) {
            warnings.push_back("edevs entry " + std::to_string(position) + " is not an object");
            continue;
        }
        const auto reading = [&](const char* key) {
            if (auto value = number(entry, key)) {
                return *value;
            }
            warnings.push_back(std::string(key) + " not found or empty");
            return 0.0;
        };
        documents::Board board;
        board.index = number(entry, "id").value_or(static_cast<double>(position));
        board.rate = reading("hash-average") * 1000;
        board.freq = reading("freq");
        board.consumption = power / boards;
        board.tempChip = reading("chip-temp-max");
        // The summary lists the board temperatures by board id.
        const auto slot = members::clampedInteger<std::int64_t>(board.index);
        if (slot >= 0 && static_cast<std::size_t>(slot) < boardTemperatures.size() &&
            boardTemperatures[slot].is_number()) {
            board.tempBoard = boardTemperatures[slot].get<double>();
        } else {
            warnings.push_back("board-temperature of board " + std::to_string(slot) +
                               " not found or empty");
        }
        chains.push_back(documents::chain(board));
    }
    return {documents::sortedBy(std::move(chains), "index"), std::move(warnings)};
}

Decoded<Json> api3PoolsFrom(const Json& pools) {
    auto list = sectionOf(pools, "pools");
    if (list && !list->is_array()) {
        list = common::fail("pools not found or empty");
    }
    if (!list) {
        return {std::unexpected(list.error()), {}};
    }
    // No share counts' difficulties, no Stratum host: their zero forms.
    static constexpr documents::PoolMembers kMembers{.accepted = "accepted",
                                                     .acceptedDiff = nullptr,
                                                     .priority = "pool-priority",
                                                     .rejected = "rejected",
                                                     .rejectedDiff = nullptr,
                                                     .diffText = nullptr,
                                                     .diffNumber = "stratum-difficulty",
                                                     .status = "status",
                                                     .stratumURL = nullptr,
                                                     .url = "url",
                                                     .user = "account",
                                                     .countsRequired = false};
    std::vector<std::string> warnings;
    auto entries = documents::poolsFrom(*list, kMembers, "pools", warnings);
    return {documents::sortedBy(std::move(entries), "priority"), std::move(warnings)};
}

Decoded<Tuning> api3TuningFrom(const Json& deviceInfo, const Json& summary) {
    std::vector<std::string> warnings;
    Tuning tuning;
    auto power = objectSection(deviceInfo, "power");
    if (!power) {
        return {std::unexpected(power.error()), {}};
    }
    auto totals = objectSection(summary, "summary");
    if (!totals) {
        return {std::unexpected(totals.error()), {}};
    }
    const auto mode = members::numberOrText(*power, "mode");
    static constexpr const char* kModes[] = {"low", "normal", "high"};
    if (mode && *mode >= 0 && *mode <= 2 && *mode == static_cast<int>(*mode)) {
        tuning.powerMode = kModes[static_cast<int>(*mode)];
    } else {
        warnings.emplace_back("power mode not found or empty");
    }
    if (auto limit = number(*totals, "power-limit")) {
        tuning.powerLimit = members::clampedInteger<std::int64_t>(*limit);
    } else {
        warnings.emplace_back("power-limit not found or empty");
    }
    return {tuning, std::move(warnings)};
}

common::Result<std::size_t> api3LogSizeFrom(const Json& answer) {
    auto message = api3Message(answer);
    if (!message) {
        return std::unexpected(message.error());
    }
    const auto size = members::numberOrText(*message, "logsize");
    if (!size || *size < 0) {
        return common::fail("logsize not found or empty");
    }
    return members::clampedInteger<std::size_t>(*size);
}

}  // namespace whatsminer
