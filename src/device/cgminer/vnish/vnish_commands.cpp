// VNish commands without parameters: reboot, mining pause/resume/restart, the locate LED, and the
// password check.

#include "device/cgminer/vnish/vnish.h"

namespace cgminer {
namespace {

interfaces::StatusTask postCommand(Cgminer& miner, const char* path, Json body) {
    std::string named(path);
    auto answer = co_await vnishState(miner).vnishPostWriteQuery(std::move(named), std::move(body));
    if (!answer) {
        co_return std::unexpected(answer.error());
    }
    co_return common::ok();
}

interfaces::StatusTask locate(Cgminer& miner, bool on) {
    Json body{{"on", on}};
    auto status = co_await postCommand(miner, "/api/v1/find-miner", std::move(body));
    co_return status;
}

}  // namespace

interfaces::StatusTask vnishRebootDevice(Cgminer& miner) {
    Json body{{"after", 0}};
    auto status = co_await postCommand(miner, "/api/v1/system/reboot", std::move(body));
    co_return status;
}

interfaces::StatusTask vnishStartMining(Cgminer& miner) {
    return postCommand(miner, "/api/v1/mining/resume", Json::object());
}

interfaces::StatusTask vnishStopMining(Cgminer& miner) {
    return postCommand(miner, "/api/v1/mining/pause", Json::object());
}

interfaces::StatusTask vnishRebootMiner(Cgminer& miner) {
    return postCommand(miner, "/api/v1/mining/restart", Json::object());
}

interfaces::StatusTask vnishToggleLed(Cgminer& miner) {
    return locate(miner, true);
}

interfaces::StatusTask vnishLedOn(Cgminer& miner) {
    return locate(miner, true);
}

interfaces::StatusTask vnishLedOff(Cgminer& miner) {
    return locate(miner, false);
}

interfaces::Task<bool> vnishCheckPassword(Cgminer& miner) {
    if (auto renewed = co_await vnishUpdateBearerToken(miner); !renewed) {
        co_return common::fail("invalid password");
    }
    co_return true;
}

}  // namespace cgminer
