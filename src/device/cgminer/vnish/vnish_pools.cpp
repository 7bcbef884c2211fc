// The pools of the VNish summary page ("miner" -> "pools"), in the miner's order.

#include "common/go_format.h"
#include "device/cgminer/reply_values.h"
#include "device/cgminer/vnish/vnish_decoders.h"
#include "device/cgminer/vnish/vnish_members.h"

namespace cgminer::vnish {
namespace {

common::Result<double> poolNumber(const Json& entry, const char* member) {
    if (auto number = numberMember(entry, member)) {
        return *number;
    }
    return common::fail(std::string(member) + " not found");
}

common::Result<std::string> poolText(const Json& entry, const char* member) {
    if (auto text = textMember(entry, member)) {
        return *text;
    }
    return common::fail(std::string(member) + " not found");
}

// Members are read in a fixed order; the first one missing names the entry's fault.
common::Result<interfaces::Pool> poolFrom(const Json& entry) {
    if (!entry.is_object()) {
        return common::fail("accepted not found");
    }
    const auto accepted = poolNumber(entry, "accepted");
    const auto acceptedDiff = poolNumber(entry, "diffa");
    const auto priority = poolNumber(entry, "id");
    const auto rejected = poolNumber(entry, "rejected");
    const auto diff = poolText(entry, "diff");
    const auto status = poolText(entry, "status");
    const auto url = poolText(entry, "url");
    const auto user = poolText(entry, "user");
    for (const auto* number : {&accepted, &acceptedDiff, &priority, &rejected}) {
        if (!*number) {
            return std::unexpected(number->error());
        }
    }
    for (const auto* text : {&diff, &status, &url, &user}) {
        if (!*text) {
            return std::unexpected(text->error());
        }
    }
    return interfaces::Pool{
        .Accepted = truncateToInt64(*accepted),
        .AcceptedDiff = formatF(*acceptedDiff),
        .Priority = truncateToInt64(*priority),
        .Rejected = truncateToInt64(*rejected),
        // Only the last share's difficulty is reported, which says nothing about rejections.
        .RejectedDiff = formatF(0),
        .Diff = *diff,
        .Status = *status,
        .StratumURL = *url,
        .URL = *url,
        .User = *user,
    };
}

}  // namespace

common::Result<std::vector<interfaces::Pool>> poolsFrom(const Json& summary,
                                                        common::Warnings* warnings) {
    auto miner = minerOf(summary);
    if (!miner) {
        return std::unexpected(miner.error());
    }
    const Json* list = listMember(**miner, "pools");
    if (!list) {
        return common::fail("pools not found");
    }
    std::vector<interfaces::Pool> pools;
    for (std::size_t position = 0; position < list->size(); ++position) {
        auto pool = poolFrom((*list)[position]);
        if (pool) {
            pools.push_back(std::move(*pool));
        } else {
            addWarning(warnings,
                       common::Sprint("vnishPools skips pool ", position, ": ", pool.error()));
        }
    }
    return pools;
}

}  // namespace cgminer::vnish
