// Avalon: the firmware check of detection, the fixed answers and the column of the function
// table.

#include "device/cgminer/avalon/avalon.h"
#include "device/cgminer/families.h"
#include "device/cgminer/fixed_answers.h"
#include "device/cgminer/reply_values.h"

namespace cgminer {
namespace {

interfaces::Task<std::string> avalonGetKernelLog(Cgminer&) {
    co_return "Avalon does not offer the capability to upload the Kernel Log via API";
}

// No list and no error: the payload writes null.
interfaces::Task<std::optional<std::vector<std::string>>> avalonGetErrorCodes(Cgminer&) {
    co_return std::nullopt;
}

// No table and no error.
interfaces::Task<interfaces::Table> avalonGetPSUInfo(Cgminer&) {
    co_return interfaces::Table();
}

}  // namespace

interfaces::Task<bool> avalonIsTypeFirmware(Cgminer& miner) {
    auto exchange = miner.readCGminerCommand("version", Json());
    auto reply = co_await std::move(exchange);
    if (!reply) {
        co_return common::fail("avalonIsTypeFirmware error on sendReadCGminerCommand" +
                               reply.error().message);
    }
    const Json& answer = **reply;
    const auto list = answer.find("VERSION");
    if (list == answer.end() || !list->is_array()) {
        co_return common::fail("avalonIsTypeFirmware error: VERSION not found or empty");
    }
    if (list->empty() || !list->front().is_object()) {
        co_return common::fail("avalonIsTypeFirmware error: VERSION array not found or empty");
    }
    if (!textMember(list->front(), "PROD")) {
        co_return common::fail("avalonIsTypeFirmware error: PROD not found or empty");
    }
    co_return true;
}

FunctionTable avalonColumn() {
    return {
        .internalGetFirmwareVersion = &avalonGetFirmwareVersion,
        .internalGetChains = &avalonGetChains,
        .internalGetNetworkStats = &avalonGetNetworkStats,
        .internalGetDeviceType = &avalonGetDeviceType,
        .internalGetMacAddress = &avalonGetMacAddress,
        .internalGetChips = &avalonGetChips,
        .internalGetChipsTemp = &avalonGetChipsTemp,
        .internalGetKernelLog = &avalonGetKernelLog,
        .internalGetSystemLog = &avalonGetSystemLog,
        .internalGetErrorCodes = &avalonGetErrorCodes,
        .internalGetFans = &avalonGetFans,
        .internalGetPSUInfo = &avalonGetPSUInfo,
        .internalPools = &avalonPools,
        .internalGetUptime = &avalonGetUptime,
        .internalGetCMGStatus = &avalonGetCMGStatus,
        .internalRebootDevice = &callRebootMiner,
        .internalStartMining = &callRebootMiner,
        .internalStopMining = &avalonStopMining,
        .internalRebootMiner = &avalonRebootMiner,
        .internalChangePassword = &avalonChangePassword,
        .internalChangeMinerConfig = &avalonChangeMinerConfig,
        .internalChangeNetworkConfig = &avalonChangeNetworkConfig,
        .internalToggleLed = &callLedOn,
        .internalLedOn = &avalonLedOn,
        .internalLedOff = &avalonLedOff,
        .internalGetLedInfo = &avalonGetLedInfo,
        .internalGetCooling = &fixedError<"cooling not found", bool>,
        .internalCheckPassword = &answerTrue,
        .internalGetProfileOverclocking = &avalonGetProfileOverclocking,
        .internalChangeOverclock = &avalonChangeOverclock,
        .family = "avalon",
    };
}

}  // namespace cgminer
