// LuxOS: the firmware check of detection and the column of the function table. Model, chips,
// chip temperatures, pools and uptime come from the stock reads of the same "stats" and "pools"
// replies, which LuxOS answers in the stock shapes.

#include "device/cgminer/families.h"
#include "device/cgminer/fixed_answers.h"
#include "device/cgminer/luxos/luxor.h"
#include "device/cgminer/luxos/luxor_replies.h"
#include "device/cgminer/stock/factory.h"

namespace cgminer {
namespace {

interfaces::StatusTask luxorChangePassword(Cgminer&, interfaces::ControlRequest) {
    co_return common::fail("luxorChangePassword not implemented for this device type");
}

}  // namespace

interfaces::Task<bool> luxorIsTypeFirmware(Cgminer& miner) {
    auto reading = miner.readCGminerCommand("version", Json());
    auto reply = co_await std::move(reading);
    if (!reply) {
        co_return common::fail("luxorGetTypeFirmware error on sendReadCGminerCommand" +
                               reply.error().message);
    }
    if (!luxorIsLuxminerVersion(**reply)) {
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
        .family = "luxos",
    };
}

}  // namespace cgminer
