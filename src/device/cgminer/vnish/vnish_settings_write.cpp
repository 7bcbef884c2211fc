// VNish settings changes: the save that performs the restart or reboot a change needs, the
// password change and the pools.

#include "device/cgminer/vnish/vnish.h"
#include "device/cgminer/write_support.h"
#include "logger/logger.h"

namespace cgminer {
namespace {

constexpr auto kSettingsPath = "/api/v1/settings";

}  // namespace

// A change the firmware saved but only applies after a reboot or a restart of the mining program
// is not in effect until that is done.
interfaces::Task<bool> vnishApplySaved(Cgminer& miner, const std::string& operation,
                                       vnish::SaveOutcome outcome) {
    if (!outcome.rebootRequired && !outcome.restartRequired) {
        co_return false;
    }
    const bool reboot = outcome.rebootRequired;
    common::Status done;
    if (reboot) {
        done = co_await miner.table().internalRebootDevice(miner);
    } else {
        done = co_await miner.table().internalRebootMiner(miner);
    }
    if (!done) {
        co_return common::fail(operation + " error: the change is saved but waits for a " +
                               (reboot ? "reboot" : "restart of the mining program") + ": " +
                               done.error().message);
    }
    logger::info().print(operation, reboot ? " rebooted" : " restarted mining",
                         " to apply the change on ", miner.host);
    co_return true;
}

interfaces::Task<bool> vnishSaveSettings(Cgminer& miner, std::string operation, Json body) {
    std::string path(kSettingsPath);
    auto answer = co_await vnishState(miner).vnishPostWriteQuery(std::move(path), std::move(body));
    if (!answer) {
        co_return std::unexpected(answer.error());
    }
    const auto outcome = vnish::saveOutcomeFrom(*answer);
    auto applied = co_await vnishApplySaved(miner, operation, outcome);
    co_return applied;
}

interfaces::StatusTask vnishChangePassword(Cgminer& miner, interfaces::ControlRequest request) {
    constexpr std::string_view kOperation = "vnishChangePassword";
    auto current = requiredText(request.Config, "current", kOperation, "current");
    auto next = requiredText(request.Config, "new", kOperation, "new");
    for (const auto* member : {&current, &next}) {
        if (!*member) {
            co_return std::unexpected(member->error());
        }
    }
    Json body{{"password", {{"current", *current}, {"pw", *next}}}};
    std::string operation(kOperation);
    auto saved = co_await vnishSaveSettings(miner, std::move(operation), std::move(body));
    if (!saved) {
        logger::error().print("vnishChangePassword error ", saved.error());
        co_return std::unexpected(saved.error());
    }
    miner.setPassword(*next);
    if (auto renewed = co_await vnishUpdateBearerToken(miner); !renewed) {
        logger::error().print("vnishChangePassword error ", renewed.error());
        co_return renewed;
    }
    co_return common::ok();
}

interfaces::StatusTask vnishChangeMinerConfig(Cgminer& miner, interfaces::ControlRequest request) {
    constexpr std::string_view kOperation = "vnishChangeMinerConfig";
    auto pools = firstThreePools(request.Config, kOperation);
    if (!pools) {
        co_return std::unexpected(pools.error());
    }
    Json list = Json::array();
    for (std::size_t order = 0; order < pools->size(); ++order) {
        const auto& pool = (*pools)[order];
        list.push_back(
            {{"order", order}, {"pass", pool.pass}, {"url", pool.url}, {"user", pool.user}});
    }
    Json body{{"miner", {{"pools", std::move(list)}}}};
    std::string operation(kOperation);
    auto saved = co_await vnishSaveSettings(miner, std::move(operation), std::move(body));
    if (!saved) {
        co_return std::unexpected(saved.error());
    }
    co_return common::ok();
}

}  // namespace cgminer
