// LuxOS hash boards: the "stats" device block, the "power" and "voltageget" answers.

#include "device/cgminer/luxos/luxos_decoders.h"
#include "device/cgminer/reply_values.h"

namespace cgminer::luxos {
namespace {

constexpr int kLuxorChains = 16;

std::string valueText(const Json& block, const std::string& key) {
    const auto found = block.find(key);
    return found == block.end() ? std::string("<nil>")
                                : found->dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A numeric member, 0 when missing or not a number (noted at debug level with the key).
double boardNumber(const Json& block, const std::string& key, const char* label, bool withValue,
                   common::Warnings* warnings) {
    if (auto number = numberMember(block, key)) {
        return *number;
    }
    auto note = std::string(label) + " " + key;
    if (withValue) {
        note += " " + valueText(block, key);
    }
    addWarning(warnings, std::move(note), common::Warning::Level::debug);
    return 0;
}

std::string replyText(const Json& reply) {
    return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

common::Result<std::vector<LuxorBoard>> luxorBoardsOf(const Json& statsReply,
                                                      common::Warnings* warnings) {
    const auto stats = statsReply.is_object() ? statsReply.find("STATS") : statsReply.end();
    if (!statsReply.is_object() || stats == statsReply.end() || !stats->is_array() ||
        stats->size() < 2) {
        return common::fail("STATS not found or empty");
    }
    const Json& block = (*stats)[1];
    if (!block.is_object()) {
        return common::fail("STATS format unexpected");
    }
    std::vector<LuxorBoard> boards;
    for (int n = 1; n <= kLuxorChains; ++n) {
        const auto rateText = textMember(block, numbered("chain_rate%d", n));
        if (!rateText || *rateText == "0") {
            continue;
        }
        const auto rate = parseFloat(*rateText);
        if (!rate) {
            continue;
        }
        const double freq =
            boardNumber(block, numbered("freq%d", n), "freqStr error", false, warnings);
        const double hw =
            boardNumber(block, numbered("chain_hw%d", n), "HWErrors error", true, warnings);
        const double board =
            boardNumber(block, numbered("temp%d", n), "tempBoard error", true, warnings);
        const double chip =
            boardNumber(block, numbered("temp2_%d", n), "tempChip error", true, warnings);
        boards.push_back({
            .boardIndex = n - 1,
            .chain =
                {
                    .Index = static_cast<std::int16_t>(boards.size()),
                    .Rate = toFloat32(*rate),
                    .Freq = toFloat32(freq),
                    .HWErrors = truncateToInt64(hw),
                    .TempBoard = truncateToInt16(board),
                    .TempChip = truncateToInt16(chip),
                },
        });
    }
    return boards;
}

double luxorWattsOf(const Json& powerReply, common::Warnings* warnings) {
    const Json* power = firstObjectOf(powerReply, "POWER");
    if (power == nullptr) {
        addWarning(warnings, "POWER not found " + replyText(powerReply),
                   common::Warning::Level::error);
        return 0;
    }
    const auto watts = numberMember(*power, "Watts");
    if (!watts) {
        addWarning(warnings, "Watts not found " + replyText(powerReply),
                   common::Warning::Level::error);
        return 0;
    }
    return *watts;
}

double luxorVoltageOf(const Json& voltageReply, common::Warnings* warnings) {
    const Json* voltage = firstObjectOf(voltageReply, "VOLTAGE");
    if (voltage == nullptr) {
        addWarning(warnings, "VOLTAGE not found " + replyText(voltageReply),
                   common::Warning::Level::error);
        return 0;
    }
    const auto volts = numberMember(*voltage, "Voltage");
    if (!volts) {
        addWarning(warnings, "voltage not found", common::Warning::Level::error);
        return 0;
    }
    return *volts;
}

}  // namespace cgminer::luxos
