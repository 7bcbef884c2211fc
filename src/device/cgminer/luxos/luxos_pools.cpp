// LuxOS pools: every pool the miner lists is removed, highest id first (LuxOS closes the ids up
// after a removal, so removing upwards would skip pools), then the three requested pools are
// added. "removepool" and "addpool" need no login.

#include "device/cgminer/luxos/luxos.h"
#include "device/cgminer/luxos/luxos_decoders.h"
#include "device/cgminer/luxos/luxos_parameters.h"
#include "logger/logger.h"

namespace cgminer {
namespace {

constexpr auto kOperation = "luxorChangeMinerConfig";
constexpr std::size_t kPoolsUsed = 3;

// The "addpool" parameters of the first three pools, or why the request cannot be sent.
common::Result<std::vector<std::string>> addpoolParameters(const Json& config) {
    const auto pools = config.is_object() ? config.find("pools") : config.end();
    if (!config.is_object() || pools == config.end() || !pools->is_array() ||
        pools->size() < kPoolsUsed) {
        return common::fail(std::string(kOperation) +
                            " error: pools must be a list of at least 3 pools");
    }
    std::vector<std::string> parameters;
    for (std::size_t i = 0; i < kPoolsUsed; ++i) {
        const Json& pool = (*pools)[i];
        const auto path = "pools[" + std::to_string(i) + "]";
        if (!pool.is_object()) {
            return common::fail(std::string(kOperation) + " error: " + path + " is not an object");
        }
        std::string fields;
        for (const char* member : {"url", "user", "pass"}) {
            const auto value = pool.find(member);
            if (value == pool.end() || !value->is_string()) {
                return common::fail(std::string(kOperation) + " error: " + path + "." + member +
                                    " not found or not a string");
            }
            const auto& text = value->get_ref<const std::string&>();
            if (!isParameterField(text)) {
                return common::fail(std::string(kOperation) + " error: " + path + "." + member +
                                    " must not contain a comma");
            }
            fields += text + ",";
        }
        parameters.push_back(fields + "0");
    }
    return parameters;
}

// One pool command; a failed exchange or a refusal is logged and returned.
interfaces::StatusTask poolCommand(Cgminer& miner, const char* command, std::string parameter) {
    Json parameters{{"parameter", std::move(parameter)}};
    auto answer = co_await miner.sendReadCGminerCommand(command, std::move(parameters));
    common::Status outcome = answer ? luxos::luxorAnswerStatus(*answer)
                                    : common::Status(std::unexpected(answer.error()));
    if (!outcome) {
        auto text =
            std::string(kOperation) + " error on " + command + " " + outcome.error().message;
        logger::error().print(text);
        co_return common::fail(std::move(text));
    }
    co_return common::ok();
}

}  // namespace

interfaces::StatusTask luxorChangeMinerConfig(Cgminer& miner, interfaces::ControlRequest request) {
    auto additions = addpoolParameters(request.Config);
    if (!additions) {
        co_return std::unexpected(additions.error());
    }
    // One change at a time: two would interleave their removals and additions.
    auto turn = co_await luxorWriteLock(miner).scoped_lock();
    auto listed = co_await miner.sendReadCGminerCommand("pools", Json());
    auto ids = listed ? luxos::luxorPoolIdsOf(*listed)
                      : common::Result<std::vector<std::int64_t>>(std::unexpected(listed.error()));
    if (!ids) {
        auto text = std::string(kOperation) + " error on pools " + ids.error().message;
        logger::error().print(text);
        co_return common::fail(std::move(text));
    }
    for (const auto id : *ids) {
        // The old pools stay as they are once one removal fails: nothing is added on top.
        auto idText = std::to_string(id);
        auto removed = co_await poolCommand(miner, "removepool", std::move(idText));
        if (!removed) {
            co_return removed;
        }
    }
    // Every pool is tried, so that the miner is not left without one; the first failure counts.
    common::Status outcome = common::ok();
    for (auto& parameter : *additions) {
        auto added = co_await poolCommand(miner, "addpool", std::move(parameter));
        if (!added && outcome) {
            outcome = added;
        }
    }
    co_return outcome;
}

}  // namespace cgminer
