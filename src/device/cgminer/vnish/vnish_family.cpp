// VNish: the column of the function table. Only the device-type read (the detection probe) is
// built; the other REST operations fail with "... is not available for VNish firmware yet".

#include "device/cgminer/fixed_answers.h"
#include "device/cgminer/vnish/vnish.h"

namespace cgminer {
namespace {

constexpr Text kVnish = "VNish";

interfaces::Task<std::optional<std::vector<std::string>>> vnishGetErrorCodes(Cgminer&) {
    co_return std::vector<std::string>();
}

interfaces::Task<interfaces::Table> vnishGetPSUInfo(Cgminer&) {
    co_return interfaces::Table::object();
}

}  // namespace

FunctionTable vnishColumn() {
    using interfaces::Chain;
    using interfaces::ChipTable;
    return {
        .internalGetFirmwareVersion = &unavailable<"vnishGetFirmwareVersion", kVnish, std::string>,
        .internalGetChains = &unavailable<"vnishGetChains", kVnish, std::vector<Chain>>,
        .internalGetNetworkStats =
            &unavailable<"vnishGetNetworkStats", kVnish, interfaces::NetworkConfig>,
        .internalGetDeviceType = &vnishGetDeviceType,
        .internalGetMacAddress = &unavailable<"vnishGetMacAddress", kVnish, std::string>,
        .internalGetChips = &unavailable<"vnishGetChips", kVnish, ChipTable>,
        .internalGetChipsTemp = &unavailable<"vnishGetChipsTemp", kVnish, ChipTable>,
        .internalGetKernelLog = &unavailable<"vnishGetKernelLog", kVnish, std::string>,
        .internalGetSystemLog = &unavailable<"vnishGetSystemLog", kVnish, std::string>,
        .internalGetErrorCodes = &vnishGetErrorCodes,
        .internalGetFans = &unavailable<"vnishGetFans", kVnish, std::vector<std::int64_t>>,
        .internalGetPSUInfo = &vnishGetPSUInfo,
        .internalPools = &unavailable<"vnishPools", kVnish, std::vector<interfaces::Pool>>,
        .internalGetUptime = &unavailable<"vnishGetUptime", kVnish, std::string>,
        .internalGetCMGStatus = &unavailable<"vnishGetCMGStatus", kVnish, bool>,
        .internalRebootDevice = &unavailableCommand<"vnishRebootDevice", kVnish>,
        .internalStartMining = &unavailableCommand<"vnishStartMining", kVnish>,
        .internalStopMining = &unavailableCommand<"vnishStopMining", kVnish>,
        .internalRebootMiner = &unavailableCommand<"vnishRebootMiner", kVnish>,
        .internalChangePassword = &unavailableChange<"vnishChangePassword", kVnish>,
        .internalChangeMinerConfig = &unavailableChange<"vnishChangeMinerConfig", kVnish>,
        .internalChangeNetworkConfig = &unavailableChange<"vnishChangeNetworkConfig", kVnish>,
        .internalToggleLed = &unavailableCommand<"vnishToggleLed", kVnish>,
        .internalLedOn = &unavailableCommand<"vnishLedOn", kVnish>,
        .internalLedOff = &unavailableCommand<"vnishLedOff", kVnish>,
        .internalGetLedInfo = &unavailable<"vnishGetLedInfo", kVnish, bool>,
        .internalGetCooling = &unavailable<"vnishGetCooling", kVnish, bool>,
        .internalCheckPassword = &unavailable<"vnishCheckPassword", kVnish, bool>,
        .internalGetProfileOverclocking =
            &unavailable<"vnishGetProfileOverclocking", kVnish, std::string>,
        .internalChangeOverclock = &unavailableChange<"vnishChangeOverclock", kVnish>,
    };
}

}  // namespace cgminer
