// Stock Antminer hash boards from the "stats" device block.

#include <algorithm>

#include "common/go_format.h"
#include "device/cgminer/reply_values.h"
#include "device/cgminer/stock/stock_decoders.h"

namespace cgminer::stock {
namespace {

// The members of the device block a chain is read from, each missing or unusable one read as 0
// with a warning.
struct ChainMembers {
    const ReplyValue& block;
    common::Warnings* warnings;

    // Parsed number of a text-or-number member, 0 (with the two warnings) when missing or bad.
    double measured(const std::string& name, const char* missingLabel, const char* badLabel,
                    const char* what) const {
        auto text = textOrNumberMember(block, name);
        if (!text) {
            addWarning(warnings, common::Sprintln(missingLabel, name, ""));
            text = "";
        }
        auto value = parseFloat(*text);
        if (!value) {
            addWarning(warnings, common::Sprintln(badLabel, value.error(), what, name, *text));
            return 0;
        }
        return *value;
    }

    double numberOr0(const std::string& name, const char* label) const {
        if (auto number = numberMember(block, name)) {
            return *number;
        }
        addWarning(warnings, common::Sprintln(label, name));
        return 0;
    }
};

// A member as a number, whether the firmware writes it as one or as text.
std::optional<double> numberOrText(const ReplyValue& block, const std::string& name) {
    const auto text = textOrNumberMember(block, name);
    if (!text || text->empty()) {
        return std::nullopt;
    }
    const auto value = parseFloat(*text);
    return value ? std::optional(*value) : std::nullopt;
}

}  // namespace

common::Result<const ReplyValue*> deviceBlockOf(const ReplyValue& statsReply) {
    const auto* stats = memberOf(statsReply, "STATS");
    const auto* list = stats != nullptr ? stats->if_array() : nullptr;
    if (list == nullptr || list->size() < 2) {
        return common::fail("STATS not found or empty");
    }
    const ReplyValue& block = (*list)[1];
    if (!block.is_object()) {
        return common::fail("STATS format unexpected");
    }
    return &block;
}

common::Result<std::vector<interfaces::Chain>> chainsFrom(const ReplyValue& statsReply,
                                                          common::Warnings* warnings) {
    auto block = deviceBlockOf(statsReply);
    if (!block) {
        return std::unexpected(block.error());
    }
    const ChainMembers read{**block, warnings};
    std::vector<interfaces::Chain> chains;
    std::int16_t index = 0;
    for (int n = 1; n <= kChainSlots; ++n) {
        const auto rateName = numbered("chain_rate%d", n);
        const auto rateText = textOrNumberMember(**block, rateName);
        // An empty slot (no board there, "") and a board at rest ("0") make no chain.
        if (!rateText || rateText->empty() || *rateText == "0") {
            continue;
        }
        const auto rate = parseFloat(*rateText);
        if (!rate) {
            addWarning(warnings, common::Sprintln("rateReal error", rate.error(), "rate ", rateName,
                                                  *rateText));
            continue;
        }
        const double voltage =
            read.measured(numbered("chain_vol%d", n), "volStr error", "volReal error", "voltage ");
        const double freq = read.numberOr0(numbered("freq%d", n), "freqStr error");
        const double consumption =
            read.measured(numbered("chain_consumption%d", n), "consumStr error", "consumReal error",
                          "consumption ");
        const double hw = read.numberOr0(numbered("chain_hw%d", n), "HWErrors error");
        const double tempBoard = read.numberOr0(numbered("temp%d", n), "tempBoard error");
        const double tempChip = read.numberOr0(numbered("temp2_%d", n), "tempChip error");
        chains.push_back({
            .Index = index++,
            .Rate = toFloat32(*rate),
            .Voltage = toFloat32(voltage / 10),
            .Freq = toFloat32(freq),
            .Consumption = toFloat32(consumption),
            .HWErrors = truncateToInt64(hw),
            .TempBoard = truncateToInt16(tempBoard),
            .TempChip = truncateToInt16(tempChip),
        });
    }
    return chains;
}

common::Result<interfaces::BoardReport> boardReportFrom(const ReplyValue& statsReply) {
    auto block = deviceBlockOf(statsReply);
    if (!block) {
        return std::unexpected(block.error());
    }
    interfaces::BoardReport report;
    double idealSum = 0;
    for (int n = 1; n <= kChainSlots; ++n) {
        const auto rateText = textOrNumberMember(**block, numbered("chain_rate%d", n));
        if (rateText && !rateText->empty()) {
            ++report.reported;
            const auto rate = parseFloat(*rateText);
            report.hashing += rate && *rate > 0 ? 1 : 0;
        }
        idealSum += numberOrText(**block, numbered("chain_rateideal%d", n)).value_or(0);
    }
    const auto counted = std::clamp(numberOrText(**block, "miner_count").value_or(0), 0.0,
                                    static_cast<double>(kChainSlots));
    report.reported = std::max(report.reported, static_cast<int>(counted));
    const auto total = numberOrText(**block, "total_rateideal").value_or(0);
    if (total > 0) {
        report.nominalRate = total;
    } else if (idealSum > 0) {
        report.nominalRate = idealSum;
    }
    return report;
}

}  // namespace cgminer::stock
