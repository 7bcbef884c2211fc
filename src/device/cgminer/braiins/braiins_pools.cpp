// Braiins OS pools: the command's pools replace every configured pool. The new pools are added
// (to group "0") before the old ones are removed, so a pool the miner refuses leaves it with
// its old pools rather than with none.

#include "device/cgminer/braiins/braiins.h"
#include "device/cgminer/braiins/braiins_decoders.h"
#include "device/cgminer/braiins/braiins_documents.h"
#include "device/cgminer/braiins/braiins_rest_decoders.h"
#include "logger/logger.h"

namespace cgminer {
namespace {

struct PoolId {
    std::string group, pool;
};

std::vector<PoolId> configuredPools(const Json& data) {
    std::vector<PoolId> ids;
    const Json* groups = memberAt(data, {"bosminer", "config", "groups"});
    if (groups == nullptr || !groups->is_array()) {
        return ids;
    }
    for (const auto& group : *groups) {
        const Json* pools = memberAt(group, {"pools"});
        if (pools == nullptr || !pools->is_array()) {
            continue;
        }
        for (const auto& pool : *pools) {
            ids.push_back({textAt(group, {"id"}), textAt(pool, {"id"})});
        }
    }
    return ids;
}

interfaces::Task<Json> poolMutation(Cgminer& miner, graphql::Operation operation) {
    auto data = co_await braiinsState(miner).braiinsMutation(std::move(operation.document),
                                                             std::move(operation.variables));
    if (!data) {
        logger::warning().print("Mutation execution error for pool: ", data.error());
    }
    co_return data;
}

// The first error message the miner answered: the group's AttributeError, then the pool's.
common::Status refusal(const Json& data, std::string_view poolMember) {
    auto message = textAt(data, {"bosminer", "config", "group", "message"});
    if (message.empty()) {
        message = textAt(data, {"bosminer", "config", "group", poolMember, "message"});
    }
    if (message.empty()) {
        return common::ok();
    }
    logger::warning().print("Pool change refused: ", message);
    return common::fail(std::move(message));
}

}  // namespace

interfaces::StatusTask braiinsChangeMinerConfig(Cgminer& miner,
                                                interfaces::ControlRequest request) {
    auto wanted = braiins::requestedPoolsFrom(request.Config);
    if (!wanted) {
        co_return std::unexpected(wanted.error());
    }
    auto groupsQuery = braiins_documents::poolGroups();
    auto groups = co_await braiinsState(miner).braiinsQuery(std::move(groupsQuery.document));
    if (!groups) {
        // Without the old pools' ids they could not be removed after the new ones are added.
        logger::warning().print("Error when executing the request", groups.error());
        co_return std::unexpected(groups.error());
    }
    const auto old = configuredPools(*groups);

    Json lastAnswer;
    for (const auto& pool : *wanted) {
        auto add = braiins_documents::addPool("0", pool.url, pool.user, pool.password);
        auto added = co_await poolMutation(miner, std::move(add));
        if (!added) {
            co_return std::unexpected(added.error());
        }
        if (auto refused = refusal(*added, "addPool"); !refused) {
            co_return refused;
        }
        lastAnswer = std::move(*added);
    }
    // Last first: pool ids that are positions in their group stay valid while removing.
    for (auto id = old.rbegin(); id != old.rend(); ++id) {
        auto remove = braiins_documents::removePool(id->group, id->pool);
        auto removed = co_await poolMutation(miner, std::move(remove));
        if (!removed) {
            co_return std::unexpected(removed.error());
        }
        if (auto refused = refusal(*removed, "removePool"); !refused) {
            co_return refused;
        }
    }
    logger::info().print("update pools response",
                         lastAnswer.dump(-1, ' ', false, Json::error_handler_t::replace));
    co_return common::ok();
}

}  // namespace cgminer
