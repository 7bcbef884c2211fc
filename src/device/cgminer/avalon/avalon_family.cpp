// Avalon: the family's entry (the firmware check of detection, the column of the function table
// with its fixed answers, the form transport, and the one-at-a-time exchanges of a claimed
// miner).

#include "device/cgminer/avalon/avalon.h"
#include "device/cgminer/fixed_answers.h"
#include "device/cgminer/reply_values.h"
#include "logger/logger.h"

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

std::unique_ptr<FamilyState> attachAvalon(Cgminer& record) {
    auto state = std::make_unique<AvalonState>();
    state->avalonWriteQuery = [&record](std::string path, std::string method, Json body) {
        return avalonWriteRequest(record, std::move(path), std::move(method), std::move(body));
    };
    return state;
}

asio::awaitable<void> claimAvalon(Cgminer& record, Cgminer&) {
    serialiseApiExchanges(record);
    logger::debug().print("create new NewCGMiner with avalon firmware");
    co_return;
}

}  // namespace

const Family avalonFamily{
    .name = "avalon",
    .probe = &avalonIsTypeFirmware,
    .column = &avalonColumn,
    .attach = &attachAvalon,
    .claim = &claimAvalon,
};

AvalonState& avalonState(const Cgminer& miner) {
    return static_cast<AvalonState&>(*miner.familyState(avalonFamily));
}

// Form posts are writes: a scope's go to the miner every time, through the record's.
std::unique_ptr<FamilyState> AvalonState::forScope(Cgminer&) const {
    auto state = std::make_unique<AvalonState>();
    const AvalonState* record = this;
    state->avalonWriteQuery = [record](std::string path, std::string method, Json body) {
        return record->avalonWriteQuery(std::move(path), std::move(method), std::move(body));
    };
    return state;
}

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
    };
}

}  // namespace cgminer
