// Stock Antminer fans and uptime from the "stats" device block.

#include "common/go_format.h"
#include "device/cgminer/reply_values.h"
#include "device/cgminer/stock/stock_decoders.h"

namespace cgminer::stock {

common::Result<std::vector<std::int64_t>> fansFrom(const ReplyValue& statsReply,
                                                   common::Warnings* warnings) {
    auto block = deviceBlockOf(statsReply);
    if (!block) {
        return std::unexpected(block.error());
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
            addWarning(warnings,
                       common::Sprintln("fanReal error", speed.error(), "fan ", name, *text));
            continue;
        }
        if (*speed != 0) {
            fans.push_back(truncateToInt64(*speed));
        }
    }
    return fans;
}

common::Result<double> elapsedSecondsFrom(const ReplyValue& statsReply) {
    auto block = deviceBlockOf(statsReply);
    if (!block) {
        return std::unexpected(block.error());
    }
    const auto elapsed = numberMember(**block, "Elapsed");
    if (!elapsed) {
        return common::fail("elapsed not found or empty");
    }
    return *elapsed;
}

}  // namespace cgminer::stock
