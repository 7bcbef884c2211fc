// Stock Antminer per-chip hash-rate share and temperature, from the chip-status strings.

#include <algorithm>

#include "device/cgminer/reply_values.h"
#include "device/cgminer/stock/stock_decoders.h"

namespace cgminer::stock {
namespace {

std::string withoutBlanks(std::string text) {
    std::erase(text, ' ');
    return text;
}

// One entry per chip position: `working` for an "o", 0 for any other character.
std::vector<std::int64_t> perChip(const std::string& status, std::int64_t working) {
    std::vector<std::int64_t> values;
    values.reserve(status.size());
    for (char c : status) {
        values.push_back(c == 'o' ? working : 0);
    }
    return values;
}

// The highest parsable reading of a "60-75-0" text, from 0.
std::int64_t highestReading(const std::string& readings) {
    std::int64_t highest = 0;
    std::size_t start = 0;
    while (true) {
        const auto dash = readings.find('-', start);
        const auto piece = readings.substr(start, dash == std::string::npos ? dash : dash - start);
        if (auto value = parseInt(piece)) {
            highest = std::max(highest, *value);
        }
        if (dash == std::string::npos) {
            return highest;
        }
        start = dash + 1;
    }
}

}  // namespace

common::Result<interfaces::ChipTable> chipRatesFrom(const ReplyValue& statsReply) {
    auto block = deviceBlockOf(statsReply);
    if (!block) {
        return std::unexpected(block.error());
    }
    interfaces::ChipTable chips;
    for (int n = 1; n <= kChainSlots; ++n) {
        const auto status = textMember(**block, numbered("chain_acs%d", n));
        const auto rateText = textOrNumberMember(**block, numbered("chain_rate%d", n));
        if (!status || !rateText) {
            continue;
        }
        const auto rate = parseFloat(*rateText);
        const auto compact = withoutBlanks(*status);
        if (!rate || compact.empty()) {
            continue;
        }
        const auto working = std::ranges::count(compact, 'o');
        const double share = working == 0 ? 0 : *rate / static_cast<double>(working);
        chips.push_back(perChip(compact, truncateToInt64(share)));
    }
    return chips;
}

common::Result<interfaces::ChipTable> chipTemperaturesFrom(const ReplyValue& statsReply) {
    auto block = deviceBlockOf(statsReply);
    if (!block) {
        return std::unexpected(block.error());
    }
    interfaces::ChipTable temperatures;
    for (int n = 1; n <= kChainSlots; ++n) {
        const auto status = textMember(**block, numbered("chain_acs%d", n));
        if (!status) {
            continue;
        }
        auto readings = textMember(**block, numbered("temp_chip%d", n));
        if (!readings) {
            const auto board = numberMember(**block, numbered("temp%d", n));
            if (!board || *board == 0) {
                continue;
            }
            const auto second = numberMember(**block, numbered("temp2_%d", n)).value_or(0);
            const auto third = numberMember(**block, numbered("temp3_%d", n)).value_or(0);
            readings = std::to_string(truncateToInt64(*board)) + "-" +
                       std::to_string(truncateToInt64(second)) + "-" +
                       std::to_string(truncateToInt64(third));
        }
        const auto highest = highestReading(*readings);
        const auto compact = withoutBlanks(*status);
        if (compact.empty()) {
            continue;
        }
        temperatures.push_back(perChip(compact, highest));
    }
    return temperatures;
}

}  // namespace cgminer::stock
