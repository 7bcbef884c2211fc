// Stock Antminer hash boards from the "stats" device block.

#include <algorithm>

#include "common/go_format.h"
#include "device/cgminer/reply_values.h"
#include "device/cgminer/stock/factory.h"
#include "logger/logger.h"

namespace cgminer {
namespace {

constexpr int kChains = 16;

// Parsed number of a text-or-number member, 0 (with the two warnings) when missing or bad.
double measured(const Json& block, const std::string& name, const char* missingLabel,
                const char* badLabel, const char* what) {
    auto text = textOrNumberMember(block, name);
    if (!text) {
        logger::warning().line(missingLabel, name, "");
        text = "";
    }
    auto value = parseFloat(*text);
    if (!value) {
        logger::warning().line(badLabel, value.error(), what, name, *text);
        return 0;
    }
    return *value;
}

double numberOr0(const Json& block, const std::string& name, const char* label) {
    if (auto number = numberMember(block, name)) {
        return *number;
    }
    logger::warning().line(label, name);
    return 0;
}

}  // namespace

common::Result<SharedJson> statsDeviceBlock(SharedJson reply) {
    const auto stats = reply->find("STATS");
    if (stats == reply->end() || !stats->is_array() || stats->size() < 2) {
        return common::fail("STATS not found or empty");
    }
    const Json& block = (*stats)[1];
    if (!block.is_object()) {
        return common::fail("STATS format unexpected");
    }
    // Points at the block and keeps the whole reply alive.
    return SharedJson(std::move(reply), &block);
}

interfaces::Task<SharedJson> readStatsDeviceBlock(Cgminer& miner, std::string requestPrefix) {
    auto reading = miner.readCGminerCommand("stats", Json());
    auto reply = co_await std::move(reading);
    if (!reply) {
        co_return common::fail(requestPrefix + reply.error().message);
    }
    co_return statsDeviceBlock(std::move(*reply));
}

interfaces::Task<std::vector<interfaces::Chain>> factoryGetChains(Cgminer& miner) {
    // (g++ 12: the text argument is built outside the co_await expression.)
    auto reading = readStatsDeviceBlock(miner, "factoryGetChains error on sendReadCGminerCommand");
    auto block = co_await std::move(reading);
    if (!block) {
        co_return std::unexpected(block.error());
    }
    std::vector<interfaces::Chain> chains;
    std::int16_t index = 0;
    for (int n = 1; n <= kChains; ++n) {
        const auto rateName = numbered("chain_rate%d", n);
        const auto rateText = textOrNumberMember(**block, rateName);
        // An empty slot (no board there, "") and a board at rest ("0") make no chain.
        if (!rateText || rateText->empty() || *rateText == "0") {
            continue;
        }
        const auto rate = parseFloat(*rateText);
        if (!rate) {
            logger::warning().line("rateReal error", rate.error(), "rate ", rateName, *rateText);
            continue;
        }
        const double voltage = measured(**block, numbered("chain_vol%d", n), "volStr error",
                                        "volReal error", "voltage ");
        const double freq = numberOr0(**block, numbered("freq%d", n), "freqStr error");
        const double consumption = measured(**block, numbered("chain_consumption%d", n),
                                            "consumStr error", "consumReal error", "consumption ");
        const double hw = numberOr0(**block, numbered("chain_hw%d", n), "HWErrors error");
        const double tempBoard = numberOr0(**block, numbered("temp%d", n), "tempBoard error");
        const double tempChip = numberOr0(**block, numbered("temp2_%d", n), "tempChip error");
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
    logger::trace().print("chains", chainsText(chains));
    co_return chains;
}

namespace {

// A member as a number, whether the firmware writes it as one or as text.
std::optional<double> numberOrText(const Json& block, const std::string& name) {
    const auto text = textOrNumberMember(block, name);
    if (!text || text->empty()) {
        return std::nullopt;
    }
    const auto value = parseFloat(*text);
    return value ? std::optional(*value) : std::nullopt;
}

}  // namespace

interfaces::Task<std::optional<interfaces::BoardReport>> factoryGetBoardReport(Cgminer& miner) {
    auto reading =
        readStatsDeviceBlock(miner, "factoryGetBoardReport error on sendReadCGminerCommand");
    auto block = co_await std::move(reading);
    if (!block) {
        co_return std::unexpected(block.error());
    }
    interfaces::BoardReport report;
    double idealSum = 0;
    for (int n = 1; n <= kChains; ++n) {
        const auto rateText = textOrNumberMember(**block, numbered("chain_rate%d", n));
        if (rateText && !rateText->empty()) {
            ++report.reported;
            const auto rate = parseFloat(*rateText);
            report.hashing += rate && *rate > 0 ? 1 : 0;
        }
        idealSum += numberOrText(**block, numbered("chain_rateideal%d", n)).value_or(0);
    }
    const auto counted = std::clamp(numberOrText(**block, "miner_count").value_or(0), 0.0,
                                    static_cast<double>(kChains));
    report.reported = std::max(report.reported, static_cast<int>(counted));
    const auto total = numberOrText(**block, "total_rateideal").value_or(0);
    if (total > 0) {
        report.nominalRate = total;
    } else if (idealSum > 0) {
        report.nominalRate = idealSum;
    }
    co_return report;
}

}  // namespace cgminer
