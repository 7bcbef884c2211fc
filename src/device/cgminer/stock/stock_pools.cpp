// Stock Antminer pools (also the pools of Braiins OS and LuxOS miners, which answer "pools" in
// the stock shape).

#include "device/cgminer/reply_values.h"
#include "device/cgminer/stock/stock_decoders.h"

namespace cgminer::stock {
namespace {

// The members of one "POOLS" element; a bad member gives its zero value and the warning
// "error convert <member>".
struct PoolMembers {
    const ReplyValue& element;
    common::Warnings* warnings;

    double number(const char* member) const {
        if (auto number = numberMember(element, member)) {
            return *number;
        }
        addWarning(warnings, std::string("error convert ") + member);
        return 0;
    }

    std::string text(const char* member) const {
        if (auto text = textMember(element, member)) {
            return *text;
        }
        addWarning(warnings, std::string("error convert ") + member);
        return {};
    }
};

interfaces::Pool poolFrom(const ReplyValue& element, common::Warnings* warnings) {
    const PoolMembers read{element, warnings};
    interfaces::Pool pool;
    if (auto diff = textMember(element, "Diff")) {
        pool.Diff = *diff;
    } else {
        addWarning(warnings, "error convert Diff", common::Warning::Level::trace);
        auto stratum = numberMember(element, "Stratum Difficulty");
        if (!stratum) {
            addWarning(warnings, "error convert Stratum Difficulty");
        }
        pool.Diff = formatF(stratum.value_or(0));
    }
    pool.StratumURL = textMember(element, "Stratum URL").value_or("");
    pool.Accepted = truncateToInt64(read.number("Accepted"));
    pool.AcceptedDiff = formatF(read.number("Difficulty Accepted"));
    pool.Priority = truncateToInt64(read.number("Priority"));
    pool.Rejected = truncateToInt64(read.number("Rejected"));
    pool.RejectedDiff = formatF(read.number("Difficulty Rejected"));
    pool.Status = read.text("Status");
    pool.URL = read.text("URL");
    pool.User = read.text("User");
    return pool;
}

}  // namespace

common::Result<std::vector<interfaces::Pool>> poolsFrom(const ReplyValue& poolsReply,
                                                        common::Warnings* warnings) {
    const auto* listed = memberOf(poolsReply, "POOLS");
    const auto* list = listed != nullptr ? listed->if_array() : nullptr;
    if (list == nullptr) {
        return common::fail("POOLS not found or empty");
    }
    std::vector<interfaces::Pool> pools;
    for (const auto& element : *list) {
        // An element that is not a pool object is skipped rather than read as zeros.
        if (!element.is_object()) {
            addWarning(warnings, "factoryPools skips a POOLS element that is not an object");
            continue;
        }
        pools.push_back(poolFrom(element, warnings));
    }
    return pools;
}

}  // namespace cgminer::stock
