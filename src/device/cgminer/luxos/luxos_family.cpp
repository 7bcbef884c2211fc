// LuxOS: the family's entry (the firmware check of detection, the column of the function table,
// its transports and write lock). Model, chips, chip temperatures, pools and uptime come from
// the stock reads of the same "stats" and "pools" replies, which LuxOS answers in the stock
// shapes.

#include "device/cgminer/fixed_answers.h"
#include "device/cgminer/luxos/luxos.h"
#include "device/cgminer/luxos/luxos_decoders.h"
#include "device/cgminer/stock/stock.h"
#include "logger/logger.h"

namespace cgminer {
namespace {

interfaces::StatusTask luxorChangePassword(Cgminer&, interfaces::ControlRequest) {
    co_return common::fail("luxorChangePassword not implemented for this device type");
}

std::unique_ptr<FamilyState> attachLuxos(Cgminer& record) {
    // The bindings hold the record by reference: the record owns them and outlives every call.
    auto state = std::make_unique<LuxosState>();
    state->sendLuxorWritableCommand = [&record](std::string command, Json parameters) {
        return luxorWritableCommand(record, std::move(command), std::move(parameters));
    };
    state->luxorLogQuery = [&record](std::string file) {
        return luxorDownloadLogs(record, std::move(file));
    };
    return state;
}

// The LED flag starts off: LuxOS reports no LED state of its own.
asio::awaitable<void> claimLuxos(Cgminer&, Cgminer& scope) {
    scope.setLedStatus(false);
    logger::debug().print("create new NewCGMiner with luxor firmware");
    co_return;
}

}  // namespace

const Family luxosFamily{
    .name = "luxos",
    .probe = &luxorIsTypeFirmware,
    .column = &luxorColumn,
    .attach = &attachLuxos,
    .claim = &claimLuxos,
};

LuxosState& luxosState(const Cgminer& miner) {
    return static_cast<LuxosState&>(*miner.familyState(luxosFamily));
}

common::AsyncMutex& luxorWriteLock(const Cgminer& miner) {
    return *luxosState(miner).writeLock;
}

std::unique_ptr<FamilyState> LuxosState::forScope(Cgminer& scope) const {
    auto state = std::make_unique<LuxosState>();
    const LuxosState* record = this;
    state->luxorLogQuery = [&scope, record](std::string file) {
        return rememberedPath<std::string>(scope.memo(), record->luxorLogQuery, "luxos log",
                                           std::move(file));
    };
    state->sendLuxorWritableCommand = [record](std::string command, Json parameters) {
        return record->sendLuxorWritableCommand(std::move(command), std::move(parameters));
    };
    state->writeLock = writeLock;
    return state;
}

interfaces::Task<bool> luxorIsTypeFirmware(Cgminer& miner) {
    auto reading = miner.readCGminerCommand("version", Json());
    auto reply = co_await std::move(reading);
    if (!reply) {
        co_return common::fail("luxorGetTypeFirmware error on sendReadCGminerCommand" +
                               reply.error().message);
    }
    if (!luxos::luxorIsLuxminerVersion(**reply)) {
        co_return common::fail("luxorGetTypeFirmware error on find VERSION or LUXminer");
    }
    co_return true;
}

FunctionTable luxorColumn() {
    return {
        .internalGetFirmwareVersion = &luxorGetFirmwareVersion,
        .internalGetChains = &luxorGetChains,
        .internalGetNetworkStats = &luxorGetNetworkStats,
        .internalGetDeviceType = &factoryGetDeviceType,
        .internalGetMacAddress = &luxorGetMacAddress,
        .internalGetChips = &factoryGetChips,
        .internalGetChipsTemp = &factoryGetChipsTemp,
        .internalGetKernelLog = &luxorGetKernelLog,
        .internalGetSystemLog = &luxorGetSystemLog,
        .internalGetErrorCodes = &factoryGetErrorCodes,
        .internalGetFans = &luxorGetFans,
        .internalGetPSUInfo = &factoryGetPSUInfo,
        .internalPools = &factoryPools,
        .internalGetUptime = &factoryGetUptime,
        .internalGetCMGStatus = &answerTrue,
        .internalRebootDevice = &luxorRebootDevice,
        .internalStartMining = &luxorStartMining,
        .internalStopMining = &luxorStopMining,
        .internalRebootMiner = &luxorRebootMiner,
        .internalChangePassword = &luxorChangePassword,
        .internalChangeMinerConfig = &luxorChangeMinerConfig,
        .internalChangeNetworkConfig = &luxorChangeNetworkConfig,
        .internalToggleLed = &luxorToggleLed,
        .internalLedOn = &luxorLedOn,
        .internalLedOff = &luxorLedOff,
        .internalGetLedInfo = &answerLedStatus,
        .internalGetCooling = &luxorGetCooling,
        .internalCheckPassword = &answerTrue,
        .internalGetProfileOverclocking = &luxorGetProfileOverclocking,
        .internalChangeOverclock = &luxorChangeOverclock,
    };
}

}  // namespace cgminer
