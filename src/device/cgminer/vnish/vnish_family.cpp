// VNish: the family's entry (its probe, column, transports and what it does on a claim).

#include "device/cgminer/vnish/vnish.h"
#include "logger/logger.h"
#include "logger/stdout.h"

namespace cgminer {
namespace {

interfaces::Task<std::optional<std::vector<std::string>>> vnishGetErrorCodes(Cgminer&) {
    co_return std::vector<std::string>();
}

interfaces::Task<interfaces::Table> vnishGetPSUInfo(Cgminer&) {
    co_return interfaces::Table::object();
}

std::unique_ptr<FamilyState> attachVnish(Cgminer& record) {
    // The bindings hold the record by reference: the record owns them and outlives every call.
    auto state = std::make_unique<VnishState>();
    state->vnishGetReadQuery = [&record](std::string path) {
        return vnishGetQuery(record, std::move(path));
    };
    state->vnishGetReadQueryMas = [&record](std::string path) {
        return vnishGetQueryInterface(record, std::move(path));
    };
    state->vnishPostWriteQuery = [&record](std::string path, Json body) {
        return vnishPostQuery(record, std::move(path), std::move(body));
    };
    state->vnishGetReadLogs = [&record](std::string path) {
        return vnishGetLogs(record, std::move(path));
    };
    return state;
}

// The record's token for the later requests; a miner that gives none stays VNish.
asio::awaitable<void> claimVnish(Cgminer&, Cgminer& scope) {
    if (auto token = co_await vnishUpdateBearerToken(scope); !token) {
        logger::Println("vnishUpdateBearerToken error:", token.error());
    }
    logger::debug().print("create new NewCGMiner with vnish firmware");
}

}  // namespace

const Family vnishFamily{
    .name = "vnish",
    .probe = &vnishIsTypeFirmware,
    .column = &vnishColumn,
    .attach = &attachVnish,
    .claim = &claimVnish,
};

VnishState& vnishState(const Cgminer& miner) {
    return static_cast<VnishState&>(*miner.familyState(vnishFamily));
}

// The scope's readers fetch each page once, through the record's; its writes are the record's.
std::unique_ptr<FamilyState> VnishState::forScope(Cgminer& scope) const {
    auto state = std::make_unique<VnishState>();
    const VnishState* record = this;
    state->vnishGetReadQuery = [&scope, record](std::string path) {
        return rememberedJson(scope.memo(), record->vnishGetReadQuery, "vnish object GET",
                              std::move(path));
    };
    state->vnishGetReadQueryMas = [&scope, record](std::string path) {
        return rememberedJson(scope.memo(), record->vnishGetReadQueryMas, "vnish any GET",
                              std::move(path));
    };
    state->vnishGetReadLogs = [&scope, record](std::string path) {
        return rememberedPath<std::string>(scope.memo(), record->vnishGetReadLogs, "vnish logs GET",
                                           std::move(path));
    };
    state->vnishPostWriteQuery = [record](std::string path, Json body) {
        return record->vnishPostWriteQuery(std::move(path), std::move(body));
    };
    return state;
}

interfaces::Task<bool> vnishIsTypeFirmware(Cgminer& miner) {
    auto model = co_await vnishGetDeviceType(miner);
    if (!model) {
        co_return std::unexpected(model.error());
    }
    co_return true;
}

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
    };
}

}  // namespace cgminer
