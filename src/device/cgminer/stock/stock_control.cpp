// Stock Antminer control: reboot, start and stop of mining (work mode on the generic set, the
// mining program's scripts on older models) and the locate LED.

#include "device/cgminer/stock/stock.h"
#include "device/cgminer/write_support.h"

namespace cgminer {
namespace {

constexpr auto kMinerConfPage = "/cgi-bin/get_miner_conf.cgi";
constexpr auto kSetMinerConfPage = "/cgi-bin/set_miner_conf.cgi";

interfaces::StatusTask reboot(Cgminer& miner, std::string label) {
    traceLine(label + " start");
    auto answer = co_await miner.sendFactoryWriteCommand("/cgi-bin/reboot.cgi", "GET", Json());
    traceAnswer(label, answer);
    if (!answer) {
        co_return std::unexpected(answer.error());
    }
    co_return common::ok();
}

// Posts the miner's own pools back with the new work mode (0 mining, 1 sleeping) and nothing
// else of its configuration, so a stop never rewrites settings the agent does not manage.
interfaces::StatusTask setWorkMode(Cgminer& miner, int mode, std::string_view requestPrefix,
                                   std::string_view parsePrefix, std::string_view label) {
    auto conf = co_await miner.sendFactoryWriteCommand(kMinerConfPage, "GET", Json());
    if (!conf) {
        co_return common::fail(std::string(requestPrefix) + conf.error().message);
    }
    auto parsed = parseWebObject(*conf);
    if (!parsed) {
        co_return common::fail(std::string(parsePrefix) + parsed.error().message);
    }
    const auto pools = parsed->find("pools");
    if (pools == parsed->end() || !pools->is_array()) {
        co_return common::fail("pools not found or empty");
    }
    Json poolList = *pools;
    interfaces::normalizeJsonNumbers(poolList);
    const Json body{{"miner-mode", mode}, {"pools", std::move(poolList)}, {"version", "4"}};
    auto raw = rawBody(compactJson(body));
    auto answer = co_await miner.sendFactoryWriteCommand(kSetMinerConfPage, "POST", std::move(raw));
    traceAnswer(label, answer);
    if (!answer) {
        co_return std::unexpected(answer.error());
    }
    co_return common::ok();
}

// Older models: the bmminer script first, then the cgminer one; a model runs only one of the
// two programs, so only the second request's outcome counts.
interfaces::StatusTask runProgramScripts(Cgminer& miner, std::string label, std::string bmminer,
                                         std::string cgminer) {
    traceLine(label + " start");
    auto first = co_await miner.sendFactoryWriteCommand(std::move(bmminer), "GET", Json());
    traceAnswer(label, first);
    auto second = co_await miner.sendFactoryWriteCommand(std::move(cgminer), "GET", Json());
    traceAnswer(label, second);
    if (!second) {
        co_return std::unexpected(second.error());
    }
    co_return common::ok();
}

// The cached state follows the command even when the request failed: the miner cannot be asked.
interfaces::StatusTask setLed(Cgminer& miner, bool on) {
    auto body = rawBody(on ? "mode=1" : "mode=0");
    auto answer =
        co_await miner.sendFactoryWriteCommand("/cgi-bin/find_mode.cgi", "POST", std::move(body));
    miner.setLedStatus(on);
    if (!answer) {
        co_return std::unexpected(answer.error());
    }
    co_return common::ok();
}

}  // namespace

interfaces::StatusTask factoryRebootDevice(Cgminer& miner) {
    return reboot(miner, "rebootDevice");
}

interfaces::StatusTask factoryRebootMiner(Cgminer& miner) {
    return reboot(miner, "factoryRebootMiner");
}

interfaces::StatusTask factoryStartMining(Cgminer& miner) {
    return setWorkMode(miner, 0, "factoryStartMining error on sendFactoryWriteCommand",
                       "factoryStartMining error on Unmarshal", "");
}

interfaces::StatusTask factoryStopMining(Cgminer& miner) {
    return setWorkMode(miner, 1, "", "", "factoryStopMining");
}

interfaces::StatusTask factoryStartMiningS9(Cgminer& miner) {
    return runProgramScripts(miner, "factoryStartMining", "/cgi-bin/reboot_bmminer.cgi",
                             "/cgi-bin/reboot_cgminer.cgi");
}

interfaces::StatusTask factoryStopMiningS9(Cgminer& miner) {
    return runProgramScripts(miner, "factoryStopMining", "/cgi-bin/stop_bmminer.cgi",
                             "/cgi-bin/stop_cgminer.cgi");
}

interfaces::StatusTask factoryLedOn(Cgminer& miner) {
    return setLed(miner, true);
}

interfaces::StatusTask factoryLedOff(Cgminer& miner) {
    return setLed(miner, false);
}

interfaces::StatusTask factoryToggleLed(Cgminer& miner) {
    return setLed(miner, true);
}

}  // namespace cgminer
