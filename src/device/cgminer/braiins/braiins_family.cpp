// Braiins OS: the family's entry (the firmware check, the column of the function table, the
// GraphQL transports and the login).

#include "device/cgminer/braiins/braiins.h"
#include "device/cgminer/braiins/braiins_rest.h"
#include "device/cgminer/fixed_answers.h"
#include "device/cgminer/reply_values.h"
#include "device/cgminer/stock/stock.h"
#include "logger/logger.h"

namespace cgminer {
namespace {

std::unique_ptr<FamilyState> attachBraiins(Cgminer& record) {
    // The bindings hold the record by reference: the record owns them and outlives every call.
    auto state = std::make_unique<BraiinsState>();
    state->braiinsQuery = [&record](std::string document) {
        return braiinsGraphQLQuery(record, std::move(document));
    };
    state->braiinsMutation = [&record](std::string document, nlohmann::ordered_json variables) {
        return braiinsGraphQLMutation(record, std::move(document), std::move(variables));
    };
    state->rest = std::make_shared<BraiinsRestState>();
    return state;
}

// The column of the API the miner serves replaces the GraphQL one.
asio::awaitable<void> claimBraiins(Cgminer& record, Cgminer& scope) {
    auto column = co_await braiinsColumnFor(scope);
    record.setTable(column);
    logger::debug().print("create new NewCGMiner with braiins firmware");
}

}  // namespace

const Family braiinsFamily{
    .name = "braiins",
    .probe = &braiinsIsTypeFirmware,
    .column = &braiinsColumn,
    .attach = &attachBraiins,
    .claim = &claimBraiins,
};

BraiinsState& braiinsState(const Cgminer& miner) {
    return static_cast<BraiinsState&>(*miner.familyState(braiinsFamily));
}

BraiinsSession& braiinsSession(const Cgminer& miner) {
    return *braiinsState(miner).session;
}

// A query document names its source whole; mutations are writes and go to the miner every time,
// through the record's.
std::unique_ptr<FamilyState> BraiinsState::forScope(Cgminer& scope) const {
    auto state = std::make_unique<BraiinsState>();
    const BraiinsState* record = this;
    state->braiinsQuery = [&scope, record](std::string document) {
        return rememberedJson(scope.memo(), record->braiinsQuery, "graphql POST",
                              std::move(document));
    };
    state->braiinsMutation = [record](std::string document, nlohmann::ordered_json variables) {
        return record->braiinsMutation(std::move(document), std::move(variables));
    };
    state->session = session;
    state->rest = rest;
    return state;
}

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
    };
}

}  // namespace cgminer
