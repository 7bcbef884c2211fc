// VNish: the column of the function table.

#include "device/cgminer/vnish/vnish.h"

namespace cgminer {
namespace {

interfaces::Task<std::optional<std::vector<std::string>>> vnishGetErrorCodes(Cgminer&) {
    co_return std::vector<std::string>();
}

interfaces::Task<interfaces::Table> vnishGetPSUInfo(Cgminer&) {
    co_return interfaces::Table::object();
}

}  // namespace

FunctionTable vnishColumn() {
    return {
        .internalGetFirmwareVersion = &vnishGetFirmwareVersion,
        .internalGetChains = &vnishGetChains,
        .internalGetNetworkStats = &vnishGetNetworkStats,
        .internalGetDeviceType = &vnishGetDeviceType,
        .internalGetMacAddress = &vnishGetMacAddress,
        .internalGetChips = &vnishGetChips,
        .internalGetChipsTemp = &vnishGetChipsTemp,
        .internalGetKernelLog = &vnishGetKernelLog,
        .internalGetSystemLog = &vnishGetSystemLog,
        .internalGetErrorCodes = &vnishGetErrorCodes,
        .internalGetFans = &vnishGetFans,
        .internalGetPSUInfo = &vnishGetPSUInfo,
        .internalPools = &vnishPools,
        .internalGetUptime = &vnishGetUptime,
        .internalGetCMGStatus = &vnishGetCMGStatus,
        .internalRebootDevice = &vnishRebootDevice,
        .internalStartMining = &vnishStartMining,
        .internalStopMining = &vnishStopMining,
        .internalRebootMiner = &vnishRebootMiner,
        .internalChangePassword = &vnishChangePassword,
        .internalChangeMinerConfig = &vnishChangeMinerConfig,
        .internalChangeNetworkConfig = &vnishChangeNetworkConfig,
        .internalToggleLed = &vnishToggleLed,
        .internalLedOn = &vnishLedOn,
        .internalLedOff = &vnishLedOff,
        .internalGetLedInfo = &vnishGetLedInfo,
        .internalGetCooling = &vnishGetCooling,
        .internalCheckPassword = &vnishCheckPassword,
        .internalGetProfileOverclocking = &vnishGetProfileOverclocking,
        .internalChangeOverclock = &vnishChangeOverclock,
        .family = "vnish",
    };
}

}  // namespace cgminer
