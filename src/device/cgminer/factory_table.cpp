// The stock column of the function table, its fixed answers and the older-model variants.

#include "device/cgminer/factory.h"
#include "device/cgminer/fixed_answers.h"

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

namespace {
constexpr Text kStock = "stock Antminer";
}  // namespace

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
        .internalRebootDevice = &unavailableCommand<"factoryRebootDevice", kStock>,
        .internalStartMining = &unavailableCommand<"factoryStartMining", kStock>,
        .internalStopMining = &unavailableCommand<"factoryStopMining", kStock>,
        .internalRebootMiner = &unavailableCommand<"factoryRebootMiner", kStock>,
        .internalChangePassword = &unavailableChange<"factoryChangePassword", kStock>,
        .internalChangeMinerConfig = &unavailableChange<"factoryChangeMinerConfig", kStock>,
        .internalChangeNetworkConfig = &unavailableChange<"factoryChangeNetworkConfig", kStock>,
        .internalToggleLed = &unavailableCommand<"factoryToggleLed", kStock>,
        .internalLedOn = &unavailableCommand<"factoryLedOn", kStock>,
        .internalLedOff = &unavailableCommand<"factoryLedOff", kStock>,
        .internalGetLedInfo = &factoryGetLedInfo,
        .internalGetCooling = &factoryGetCooling,
        .internalCheckPassword = &unavailable<"factoryCheckPassword", kStock, bool>,
        .internalGetProfileOverclocking =
            &unavailable<"factoryGetProfileOverclocking", kStock, std::string>,
        .internalChangeOverclock = &unavailableChange<"factoryChangeOverclock", kStock>,
    };
}

void bindOlderModelVariants(FunctionTable& table) {
    table.internalStartMining = &unavailableCommand<"factoryStartMiningS9", kStock>;
    table.internalStopMining = &unavailableCommand<"factoryStopMiningS9", kStock>;
    table.internalChangeMinerConfig = &unavailableChange<"factoryChangeMinerConfigS9", kStock>;
    table.internalChangeOverclock = &unavailableChange<"factoryChangeOverclockS17", kStock>;
}

}  // namespace cgminer
