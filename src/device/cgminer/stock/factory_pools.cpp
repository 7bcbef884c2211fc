// Stock Antminer pools (also bound for Braiins OS and LuxOS miners).

#include "device/cgminer/reply_values.h"
#include "device/cgminer/stock/factory.h"
#include "logger/logger.h"

namespace cgminer {
namespace {

// A bad member gives its zero value and the warning "error convert <member>".
double numberOrWarn(const Json& pool, const char* member) {
    if (auto number = numberMember(pool, member)) {
        return *number;
    }
    logger::warning().line(std::string("error convert ") + member);
    return 0;
}

std::string textOrWarn(const Json& pool, const char* member) {
    if (auto text = textMember(pool, member)) {
        return *text;
    }
    logger::warning().line(std::string("error convert ") + member);
    return {};
}

interfaces::Pool poolFrom(const Json& element) {
    interfaces::Pool pool;
    if (auto diff = textMember(element, "Diff")) {
        pool.Diff = *diff;
    } else {
        logger::trace().print("error convert Diff");
        auto stratum = numberMember(element, "Stratum Difficulty");
        if (!stratum) {
            logger::warning().line("error convert Stratum Difficulty");
        }
        pool.Diff = formatF(stratum.value_or(0));
    }
    pool.StratumURL = textMember(element, "Stratum URL").value_or("");
    pool.Accepted = truncateToInt64(numberOrWarn(element, "Accepted"));
    pool.AcceptedDiff = formatF(numberOrWarn(element, "Difficulty Accepted"));
    pool.Priority = truncateToInt64(numberOrWarn(element, "Priority"));
    pool.Rejected = truncateToInt64(numberOrWarn(element, "Rejected"));
    pool.RejectedDiff = formatF(numberOrWarn(element, "Difficulty Rejected"));
    pool.Status = textOrWarn(element, "Status");
    pool.URL = textOrWarn(element, "URL");
    pool.User = textOrWarn(element, "User");
    return pool;
}

}  // namespace

interfaces::Task<std::vector<interfaces::Pool>> factoryPools(Cgminer& miner) {
    auto reading = miner.readCGminerCommand("pools", Json());
    auto reply = co_await std::move(reading);
    if (!reply) {
        co_return std::unexpected(reply.error());
    }
    const Json& answer = **reply;
    const auto list = answer.find("POOLS");
    if (list == answer.end() || !list->is_array()) {
        co_return common::fail("POOLS not found or empty");
    }
    std::vector<interfaces::Pool> pools;
    for (const auto& element : *list) {
        // An element that is not a pool object is skipped rather than read as zeros.
        if (!element.is_object()) {
            logger::warning().line("factoryPools skips a POOLS element that is not an object");
            continue;
        }
        pools.push_back(poolFrom(element));
    }
    co_return pools;
}

}  // namespace cgminer
