// LuxOS commands without settings: reboot, curtail sleep and wake-up, mining restart and the LED.

#include "device/cgminer/luxos/luxos.h"
#include "logger/logger.h"

namespace cgminer {
namespace {

std::string answerText(const Json& answer) {
    return answer.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Runs `command` (with `parameter` when not empty) as a writable command; a failure is logged
// with `logPrefix` in front of it and returned unchanged.
interfaces::Task<Json> writable(Cgminer& miner, std::string command, std::string parameter,
                                const char* logPrefix) {
    Json parameters = parameter.empty() ? Json() : Json{{"parameter", std::move(parameter)}};
    auto answer = co_await luxosState(miner).sendLuxorWritableCommand(std::move(command),
                                                                      std::move(parameters));
    if (!answer) {
        logger::error().print(logPrefix, answer.error());
    }
    co_return answer;
}

interfaces::StatusTask ledset(Cgminer& miner, std::string state, bool lit, const char* logPrefix) {
    auto parameter = "red," + state;
    auto answer = co_await writable(miner, "ledset", std::move(parameter), logPrefix);
    if (!answer) {
        co_return std::unexpected(answer.error());
    }
    miner.setLedStatus(lit);
    co_return common::ok();
}

}  // namespace

interfaces::StatusTask luxorRebootDevice(Cgminer& miner) {
    auto answer =
        co_await writable(miner, "rebootdevice", "", "luxorRebootDevice error on rebootdevice ");
    if (!answer) {
        co_return std::unexpected(answer.error());
    }
    co_return common::ok();
}

interfaces::StatusTask luxorStartMining(Cgminer& miner) {
    auto answer =
        co_await writable(miner, "curtail", "wakeup", "luxorStartMining error on resetminer ");
    if (!answer) {
        co_return std::unexpected(answer.error());
    }
    logger::debug().print("luxorStartMining board", answerText(*answer));
    co_return common::ok();
}

interfaces::StatusTask luxorStopMining(Cgminer& miner) {
    auto answer = co_await writable(miner, "curtail", "sleep", "");
    if (!answer) {
        co_return std::unexpected(answer.error());
    }
    co_return common::ok();
}

interfaces::StatusTask luxorRebootMiner(Cgminer& miner) {
    auto answer =
        co_await writable(miner, "resetminer", "", "luxorRebootMiner error on resetminer ");
    if (!answer) {
        co_return std::unexpected(answer.error());
    }
    logger::debug().print("luxorRebootMiner ", answerText(*answer));
    co_return common::ok();
}

interfaces::StatusTask luxorToggleLed(Cgminer& miner) {
    auto done = co_await ledset(miner, "blink", true, "luxorToggleLed error on ledset ");
    co_return done;
}

interfaces::StatusTask luxorLedOn(Cgminer& miner) {
    auto done = co_await ledset(miner, "on", true, "");
    co_return done;
}

interfaces::StatusTask luxorLedOff(Cgminer& miner) {
    auto done = co_await ledset(miner, "off", false, "");
    co_return done;
}

}  // namespace cgminer
