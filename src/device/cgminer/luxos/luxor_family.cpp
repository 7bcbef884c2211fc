// LuxOS: the firmware check and the column of the function table. The LuxOS session commands
// are not built yet; their slots fail with "... is not available for LuxOS firmware yet".

#include "device/cgminer/stock/factory.h"
#include "device/cgminer/families.h"
#include "device/cgminer/fixed_answers.h"
#include "device/cgminer/reply_values.h"

namespace cgminer {
namespace {
constexpr Text kLuxos = "LuxOS";

interfaces::StatusTask luxorChangePassword(Cgminer&, interfaces::ControlRequest) {
    co_return common::fail("luxorChangePassword not implemented for this device type");
}
}  // namespace

interfaces::Task<bool> luxorIsTypeFirmware(Cgminer& miner) {
    auto reply = co_await miner.sendReadCGminerCommand("version", Json());
    if (!reply) {
        co_return common::fail("luxorGetTypeFirmware error on sendReadCGminerCommand" +
                               reply.error().message);
    }
    const Json* version = firstObjectOf(*reply, "VERSION");
    if (version == nullptr || !textMember(*version, "LUXminer")) {
        co_return common::fail("luxorGetTypeFirmware error on find VERSION or LUXminer");
    }
    co_return true;
}

FunctionTable luxorColumn() {
    using interfaces::Chain;
    using interfaces::NetworkConfig;
    return {
        .internalGetFirmwareVersion = &unavailable<"luxorGetFirmwareVersion", kLuxos, std::string>,
        .internalGetChains = &unavailable<"luxorGetChains", kLuxos, std::vector<Chain>>,
        .internalGetNetworkStats = &unavailable<"luxorGetNetworkStats", kLuxos, NetworkConfig>,
        .internalGetDeviceType = &factoryGetDeviceType,
        .internalGetMacAddress = &unavailable<"luxorGetMacAddress", kLuxos, std::string>,
        .internalGetChips = &factoryGetChips,
        .internalGetChipsTemp = &factoryGetChipsTemp,
        .internalGetKernelLog = &unavailable<"luxorGetKernelLog", kLuxos, std::string>,
        .internalGetSystemLog = &unavailable<"luxorGetSystemLog", kLuxos, std::string>,
        .internalGetErrorCodes = &factoryGetErrorCodes,
        .internalGetFans = &unavailable<"luxorGetFans", kLuxos, std::vector<std::int64_t>>,
        .internalGetPSUInfo = &factoryGetPSUInfo,
        .internalPools = &factoryPools,
        .internalGetUptime = &factoryGetUptime,
        .internalGetCMGStatus = &answerTrue,
        .internalRebootDevice = &unavailableCommand<"luxorRebootDevice", kLuxos>,
        .internalStartMining = &unavailableCommand<"luxorStartMining", kLuxos>,
        .internalStopMining = &unavailableCommand<"luxorStopMining", kLuxos>,
        .internalRebootMiner = &unavailableCommand<"luxorRebootMiner", kLuxos>,
        .internalChangePassword = &luxorChangePassword,
        .internalChangeMinerConfig = &unavailableChange<"luxorChangeMinerConfig", kLuxos>,
        .internalChangeNetworkConfig = &unavailableChange<"luxorChangeNetworkConfig", kLuxos>,
        .internalToggleLed = &unavailableCommand<"luxorToggleLed", kLuxos>,
        .internalLedOn = &unavailableCommand<"luxorLedOn", kLuxos>,
        .internalLedOff = &unavailableCommand<"luxorLedOff", kLuxos>,
        .internalGetLedInfo = &answerLedStatus,
        .internalGetCooling = &unavailable<"luxorGetCooling", kLuxos, bool>,
        .internalCheckPassword = &answerTrue,
        .internalGetProfileOverclocking =
            &unavailable<"luxorGetProfileOverclocking", kLuxos, std::string>,
        .internalChangeOverclock = &unavailableChange<"luxorChangeOverclock", kLuxos>,
    };
}

}  // namespace cgminer
