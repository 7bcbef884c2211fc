// Stock Antminer fans and uptime from the "stats" device block.

#include "device/cgminer/format_duration.h"
#include "device/cgminer/reply_values.h"
#include "device/cgminer/stock/factory.h"
#include "logger/logger.h"

namespace cgminer {

interfaces::Task<std::vector<std::int64_t>> factoryGetFans(Cgminer& miner) {
    auto reading = readStatsDeviceBlock(miner, "");
    auto block = co_await std::move(reading);
    if (!block) {
        co_return std::unexpected(block.error());
    }
    std::vector<std::int64_t> fans;
    for (int n = 1; n <= 10; ++n) {
        const auto name = numbered("fan%d", n);
        const auto text = textOrNumberMember(**block, name);
        // A slot the firmware does not list (an S19 has four of the ten) holds no fan: not a
        // failure, and not worth a warning at every collection.
        if (!text || text->empty()) {
            continue;
        }
        const auto speed = parseFloat(*text);
        if (!speed) {
            logger::warning().line("fanReal error", speed.error(), "fan ", name, *text);
            continue;
        }
        if (*speed != 0) {
            fans.push_back(truncateToInt64(*speed));
        }
    }
    co_return fans;
}

interfaces::Task<std::string> factoryGetUptime(Cgminer& miner) {
    auto reading = readStatsDeviceBlock(miner, "");
    auto block = co_await std::move(reading);
    if (!block) {
        co_return std::unexpected(block.error());
    }
    const auto elapsed = numberMember(**block, "Elapsed");
    if (!elapsed) {
        co_return common::fail("elapsed not found or empty");
    }
    co_return formatDuration(secondsToDuration(*elapsed));
}

}  // namespace cgminer
