// Avalon: the firmware check and the column of the function table. The Avalon status decoding
// and commands are not built yet; their slots fail with "... is not available for Avalon
// firmware yet".

#include "device/cgminer/families.h"
#include "device/cgminer/fixed_answers.h"
#include "device/cgminer/reply_values.h"

namespace cgminer {
namespace {

constexpr Text kAvalon = "Avalon";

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
    auto reply = co_await miner.sendReadCGminerCommand("version", Json());
    if (!reply) {
        co_return common::fail("avalonIsTypeFirmware error on sendReadCGminerCommand" +
                               reply.error().message);
    }
    const auto list = reply->find("VERSION");
    if (list == reply->end() || !list->is_array()) {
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
    using interfaces::Chain;
    using interfaces::ChipTable;
    return {
        .internalGetFirmwareVersion =
            &unavailable<"avalonGetFirmwareVersion", kAvalon, std::string>,
        .internalGetChains = &unavailable<"avalonGetChains", kAvalon, std::vector<Chain>>,
        .internalGetNetworkStats =
            &unavailable<"avalonGetNetworkStats", kAvalon, interfaces::NetworkConfig>,
        .internalGetDeviceType = &unavailable<"avalonGetDeviceType", kAvalon, std::string>,
        .internalGetMacAddress = &unavailable<"avalonGetMacAddress", kAvalon, std::string>,
        .internalGetChips = &unavailable<"avalonGetChips", kAvalon, ChipTable>,
        .internalGetChipsTemp = &unavailable<"avalonGetChipsTemp", kAvalon, ChipTable>,
        .internalGetKernelLog = &avalonGetKernelLog,
        .internalGetSystemLog = &unavailable<"avalonGetSystemLog", kAvalon, std::string>,
        .internalGetErrorCodes = &avalonGetErrorCodes,
        .internalGetFans = &unavailable<"avalonGetFans", kAvalon, std::vector<std::int64_t>>,
        .internalGetPSUInfo = &avalonGetPSUInfo,
        .internalPools = &unavailable<"avalonPools", kAvalon, std::vector<interfaces::Pool>>,
        .internalGetUptime = &unavailable<"avalonGetUptime", kAvalon, std::string>,
        .internalGetCMGStatus = &unavailable<"avalonGetCMGStatus", kAvalon, bool>,
        .internalRebootDevice = &callRebootMiner,
        .internalStartMining = &callRebootMiner,
        .internalStopMining = &unavailableCommand<"avalonStopMining", kAvalon>,
        .internalRebootMiner = &unavailableCommand<"avalonRebootMiner", kAvalon>,
        .internalChangePassword = &unavailableChange<"avalonChangePassword", kAvalon>,
        .internalChangeMinerConfig = &unavailableChange<"avalonChangeMinerConfig", kAvalon>,
        .internalChangeNetworkConfig = &unavailableChange<"avalonChangeNetworkConfig", kAvalon>,
        .internalToggleLed = &callLedOn,
        .internalLedOn = &unavailableCommand<"avalonLedOn", kAvalon>,
        .internalLedOff = &unavailableCommand<"avalonLedOff", kAvalon>,
        .internalGetLedInfo = &unavailable<"avalonGetLedInfo", kAvalon, bool>,
        .internalGetCooling = &fixedError<"cooling not found", bool>,
        .internalCheckPassword = &answerTrue,
        .internalGetProfileOverclocking =
            &unavailable<"avalonGetProfileOverclocking", kAvalon, std::string>,
        .internalChangeOverclock = &unavailableChange<"avalonChangeOverclock", kAvalon>,
    };
}

}  // namespace cgminer
