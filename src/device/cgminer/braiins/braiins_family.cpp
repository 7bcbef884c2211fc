// Braiins OS: the firmware check and the column of the function table.

#include "device/cgminer/braiins/braiins.h"
#include "device/cgminer/families.h"
#include "device/cgminer/fixed_answers.h"
#include "device/cgminer/reply_values.h"
#include "device/cgminer/stock/factory.h"

namespace cgminer {

interfaces::Task<bool> braiinsIsTypeFirmware(Cgminer& miner) {
    auto reading = miner.readCGminerCommand("version", Json());
    auto reply = co_await std::move(reading);
    if (!reply) {
        co_return common::fail("braiinsIsTypeFirmware error on sendReadCGminerCommand" +
                               reply.error().message);
    }
    const Json* version = firstObjectOf(**reply, "VERSION");
    if (version == nullptr || !textMember(*version, "BOSer")) {
        co_return common::fail("braiinsIsTypeFirmware error on find VERSION or BOSer");
    }
    co_return true;
}

FunctionTable braiinsColumn() {
    return {
        .internalGetFirmwareVersion = &braiinsGetFirmwareVersion,
        .internalGetChains = &braiinsGetChains,
        .internalGetNetworkStats = &braiinsGetNetworkStats,
        .internalGetDeviceType = &braiinsGetDeviceType,
        .internalGetMacAddress = &braiinsGetMacAddress,
        .internalGetChips = &fixedError<"braiinsGetChips not implemented", interfaces::ChipTable>,
        .internalGetChipsTemp =
            &fixedError<"braiinsGetChipsTemp not implemented", interfaces::ChipTable>,
        .internalGetKernelLog = &braiinsGetKernelLog,
        .internalGetSystemLog = &braiinsGetSystemLog,
        .internalGetErrorCodes = &braiinsGetErrorCodes,
        .internalGetFans = &braiinsGetFans,
        .internalGetPSUInfo = &fixedError<"braiinsGetPSUInfo not implemented", interfaces::Table>,
        .internalPools = &factoryPools,
        .internalGetUptime = &braiinsGetUptime,
        .internalGetCMGStatus = &answerTrue,
        .internalRebootDevice = &braiinsRebootDevice,
        .internalStartMining = &braiinsStartMining,
        .internalStopMining = &braiinsStopMining,
        .internalRebootMiner = &braiinsRebootMiner,
        .internalChangePassword = &braiinsChangePassword,
        .internalChangeMinerConfig = &braiinsChangeMinerConfig,
        .internalChangeNetworkConfig = &braiinsChangeNetworkConfig,
        .internalToggleLed = &callLedOn,
        .internalLedOn = &braiinsLedOn,
        .internalLedOff = &braiinsLedOff,
        .internalGetLedInfo = &braiinsGetLedInfo,
        .internalGetCooling = &braiinsGetCooling,
        .internalCheckPassword = &braiinsCheckPassword,
        .internalGetProfileOverclocking = &braiinsGetProfileOverclocking,
        .internalChangeOverclock = &braiinsChangeOverclock,
        .family = "braiins",
    };
}

}  // namespace cgminer
