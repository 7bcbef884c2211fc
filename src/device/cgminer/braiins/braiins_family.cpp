// Braiins OS: the firmware check and the column of the function table. The GraphQL operations
// are not built yet; their slots fail with "... is not available for Braiins OS firmware yet".

#include "device/cgminer/stock/factory.h"
#include "device/cgminer/families.h"
#include "device/cgminer/fixed_answers.h"
#include "device/cgminer/reply_values.h"

namespace cgminer {
namespace {
constexpr Text kBraiins = "Braiins OS";
}  // namespace

interfaces::Task<bool> braiinsIsTypeFirmware(Cgminer& miner) {
    auto reply = co_await miner.sendReadCGminerCommand("version", Json());
    if (!reply) {
        co_return common::fail("braiinsIsTypeFirmware error on sendReadCGminerCommand" +
                               reply.error().message);
    }
    const Json* version = firstObjectOf(*reply, "VERSION");
    if (version == nullptr || !textMember(*version, "BOSer")) {
        co_return common::fail("braiinsIsTypeFirmware error on find VERSION or BOSer");
    }
    co_return true;
}

FunctionTable braiinsColumn() {
    using interfaces::Chain;
    using interfaces::NetworkConfig;
    using ErrorList = std::optional<std::vector<std::string>>;
    return {
        .internalGetFirmwareVersion =
            &unavailable<"braiinsGetFirmwareVersion", kBraiins, std::string>,
        .internalGetChains = &unavailable<"braiinsGetChains", kBraiins, std::vector<Chain>>,
        .internalGetNetworkStats = &unavailable<"braiinsGetNetworkStats", kBraiins, NetworkConfig>,
        .internalGetDeviceType = &unavailable<"braiinsGetDeviceType", kBraiins, std::string>,
        .internalGetMacAddress = &unavailable<"braiinsGetMacAddress", kBraiins, std::string>,
        .internalGetChips = &fixedError<"braiinsGetChips not implemented", interfaces::ChipTable>,
        .internalGetChipsTemp =
            &fixedError<"braiinsGetChipsTemp not implemented", interfaces::ChipTable>,
        .internalGetKernelLog = &unavailable<"braiinsGetKernelLog", kBraiins, std::string>,
        .internalGetSystemLog = &unavailable<"braiinsGetSystemLog", kBraiins, std::string>,
        .internalGetErrorCodes = &unavailable<"braiinsGetErrorCodes", kBraiins, ErrorList>,
        .internalGetFans = &unavailable<"braiinsGetFans", kBraiins, std::vector<std::int64_t>>,
        .internalGetPSUInfo = &fixedError<"braiinsGetPSUInfo not implemented", interfaces::Table>,
        .internalPools = &factoryPools,
        .internalGetUptime = &unavailable<"braiinsGetUptime", kBraiins, std::string>,
        .internalGetCMGStatus = &answerTrue,
        .internalRebootDevice = &unavailableCommand<"braiinsRebootDevice", kBraiins>,
        .internalStartMining = &unavailableCommand<"braiinsStartMining", kBraiins>,
        .internalStopMining = &unavailableCommand<"braiinsStopMining", kBraiins>,
        .internalRebootMiner = &unavailableCommand<"braiinsRebootMiner", kBraiins>,
        .internalChangePassword = &unavailableChange<"braiinsChangePassword", kBraiins>,
        .internalChangeMinerConfig = &unavailableChange<"braiinsChangeMinerConfig", kBraiins>,
        .internalChangeNetworkConfig = &unavailableChange<"braiinsChangeNetworkConfig", kBraiins>,
        .internalToggleLed = &callLedOn,
        .internalLedOn = &unavailableCommand<"braiinsLedOn", kBraiins>,
        .internalLedOff = &unavailableCommand<"braiinsLedOff", kBraiins>,
        .internalGetLedInfo = &unavailable<"braiinsGetLedInfo", kBraiins, bool>,
        .internalGetCooling = &unavailable<"braiinsGetCooling", kBraiins, bool>,
        .internalCheckPassword = &unavailable<"braiinsCheckPassword", kBraiins, bool>,
        .internalGetProfileOverclocking =
            &unavailable<"braiinsGetProfileOverclocking", kBraiins, std::string>,
        .internalChangeOverclock = &unavailableChange<"braiinsChangeOverclock", kBraiins>,
    };
}

}  // namespace cgminer
