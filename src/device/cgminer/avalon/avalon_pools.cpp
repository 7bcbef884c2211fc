// Pools of an Avalon from its "pools" reply. A missing or unusable member takes its zero value
// with a warning naming it.

#include "device/cgminer/avalon/avalon_decoders.h"
#include "device/cgminer/reply_values.h"

namespace cgminer::avalon {
namespace {

struct PoolReader {
    const Json& element;
    std::vector<std::string>& warnings;

    std::int64_t count(const char* member, const char* warning) const {
        if (auto number = numberMember(element, member)) {
            return truncateToInt64(*number);
        }
        warnings.emplace_back(warning);
        return 0;
    }

    std::string text(const char* member, const char* warning) const {
        if (auto value = textMember(element, member)) {
            return *value;
        }
        warnings.emplace_back(warning);
        return {};
    }

    // A difficulty is written as a text or as a number ("%f").
    std::string difficulty(const char* member, const char* warning) const {
        if (auto value = textOrNumberMember(element, member)) {
            return *value;
        }
        warnings.emplace_back(warning);
        return {};
    }
};

interfaces::Pool poolFrom(const PoolReader& read) {
    interfaces::Pool pool;
    pool.Accepted = read.count("Accepted", "error not found accepted in poolMap");
    pool.AcceptedDiff =
        read.difficulty("Difficulty Accepted", "error not found 'Difficulty Accepted' in poolMap");
    pool.Priority = read.count("Priority", "error not found priority in poolMap");
    pool.Rejected = read.count("Rejected", "error not found rejected in poolMap");
    pool.RejectedDiff =
        read.difficulty("Difficulty Rejected", "error not found 'Difficulty Rejected' in poolMap");
    pool.Diff = read.difficulty("Stratum Difficulty", "error not found diff in poolMap");
    pool.Status = read.text("Status", "error not found status in poolMap");
    pool.StratumURL = read.text("Stratum URL", "error not found stratumURL in poolMap");
    pool.URL = read.text("URL", "error not found url in poolMap");
    pool.User = read.text("User", "error not found user in poolMap");
    return pool;
}

}  // namespace

PoolsDecoding decodePools(const Json& reply) {
    PoolsDecoding decoded;
    const auto list = reply.is_object() ? reply.find("POOLS") : reply.end();
    if (!reply.is_object() || list == reply.end() || !list->is_array()) {
        decoded.error = common::Error{"POOLS not found or empty"};
        return decoded;
    }
    for (const auto& element : *list) {
        if (!element.is_object()) {
            decoded.error = common::Error{"POOL not found or empty"};
            return decoded;
        }
        decoded.pools.push_back(poolFrom(PoolReader{element, decoded.warnings}));
    }
    return decoded;
}

}  // namespace cgminer::avalon
