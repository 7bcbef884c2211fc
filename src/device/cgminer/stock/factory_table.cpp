// The stock column of the function table, its fixed answers and the older-model variants.

#include "device/cgminer/stock/factory.h"

namespace cgminer {

interfaces::Task<std::optional<std::vector<std::string>>> factoryGetErrorCodes(Cgminer&) {
    co_return common::fail("factoryGetErrorCodes not implemented");
}

interfaces::Task<interfaces::Table> factoryGetPSUInfo(Cgminer&) {
    co_return common::fail("factoryGetPSUInfo not implemented");
}

interfaces::Task<bool> factoryGetCMGStatus(Cgminer&) {
    co_return true;
}

interfaces::Task<bool> factoryGetCooling(Cgminer&) {
    co_return common::fail("cooling not found");
}

interfaces::Task<bool> factoryGetLedInfo(Cgminer& miner) {
    co_return miner.ledStatus();
}

FunctionTable factoryColumn() {
    return {
        .internalGetFirmwareVersion = &factoryGetFirmwareVersion,
        .internalGetChains = &factoryGetChains,
        .internalGetNetworkStats = &factoryGetNetworkStats,
        .internalGetDeviceType = &factoryGetDeviceType,
        .internalGetMacAddress = &factoryGetMacAddress,
        .internalGetChips = &factoryGetChips,
        .internalGetChipsTemp = &factoryGetChipsTemp,
        .internalGetKernelLog = &factoryGetKernelLog,
        .internalGetSystemLog = &factoryGetSystemLog,
        .internalGetErrorCodes = &factoryGetErrorCodes,
        .internalGetFans = &factoryGetFans,
        .internalGetPSUInfo = &factoryGetPSUInfo,
        .internalPools = &factoryPools,
        .internalGetUptime = &factoryGetUptime,
        .internalGetCMGStatus = &factoryGetCMGStatus,
        .internalRebootDevice = &factoryRebootDevice,
        .internalStartMining = &factoryStartMining,
        .internalStopMining = &factoryStopMining,
        .internalRebootMiner = &factoryRebootMiner,
        .internalChangePassword = &factoryChangePassword,
        .internalChangeMinerConfig = &factoryChangeMinerConfig,
        .internalChangeNetworkConfig = &factoryChangeNetworkConfig,
        .internalToggleLed = &factoryToggleLed,
        .internalLedOn = &factoryLedOn,
        .internalLedOff = &factoryLedOff,
        .internalGetLedInfo = &factoryGetLedInfo,
        .internalGetCooling = &factoryGetCooling,
        .internalCheckPassword = &factoryCheckPassword,
        .internalGetProfileOverclocking = &factoryGetProfileOverclocking,
        .internalChangeOverclock = &factoryChangeOverclock,
        .internalGetBoardReport = &factoryGetBoardReport,
    };
}

void bindOlderModelVariants(FunctionTable& table) {
    table.internalStartMining = &factoryStartMiningS9;
    table.internalStopMining = &factoryStopMiningS9;
    table.internalChangeMinerConfig = &factoryChangeMinerConfigS9;
    table.internalChangeOverclock = &factoryChangeOverclockS17;
}

}  // namespace cgminer
