// The stock family's entry: the firmware check, the column of the function table with its fixed
// answers, and the model read that gives older models their own variants.

#include <algorithm>

#include "common/go_format.h"
#include "common/text.h"
#include "device/cgminer/stock/stock.h"
#include "logger/logger.h"
#include "logger/stdout.h"

namespace cgminer {
namespace {

common::Operand errorOperand(const common::Status& status) {
    return status ? common::Operand(nullptr) : common::Operand(status.error());
}

bool isOlderModel(const std::string& model) {
    static constexpr std::string_view kOlder[] = {"S9", "T17", "T9", "S17", "L3"};
    return std::ranges::any_of(
        kOlder, [&](std::string_view name) { return model.find(name) != std::string::npos; });
}

std::string upperTrimmed(std::string text) {
    text = common::asciiUpper(text);
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n\v\f");
    return text.substr(first, last - first + 1);
}

// The firmware check, traced on standard output whatever its outcome.
interfaces::Task<bool> probeStock(Cgminer& scope) {
    auto stock = co_await factoryIsTypeFirmware(scope);
    const common::Status status =
        stock ? common::ok() : common::Status(std::unexpected(stock.error()));
    logger::Println("factoryIsTypeFirmware", stock.value_or(false), "err", errorOperand(status));
    co_return stock;
}

// Older models get four slots of their own; a model that cannot be read keeps the column.
asio::awaitable<void> claimStock(Cgminer& record, Cgminer& scope) {
    auto model = co_await factoryGetDeviceType(scope);
    const common::Status modelStatus =
        model ? common::ok() : common::Status(std::unexpected(model.error()));
    logger::Println("factoryGetDeviceType", model.value_or(""), "err", errorOperand(modelStatus));
    if (!model) {
        co_return;
    }
    const auto deviceType = upperTrimmed(*model);
    logger::Println("deviceType", deviceType, "address", scope.host);
    if (isOlderModel(deviceType)) {
        logger::Println("deviceType same S9");
        auto table = factoryColumn();
        bindOlderModelVariants(table);
        record.setTable(table);
    }
}

}  // namespace

const Family stockFamily{
    .name = "stock",
    .probe = &probeStock,
    .column = &factoryColumn,
    .claim = &claimStock,
};

interfaces::Task<std::optional<std::vector<std::string>>> factoryGetErrorCodes(Cgminer&) {
    co_return common::fail("factoryGetErrorCodes not implemented");
}

interfaces::Task<interfaces::Table> factoryGetPSUInfo(Cgminer&) {
    co_return common::fail("factoryGetPSUInfo not implemented");
}

interfaces::Task<bool> factoryGetCMGStatus(Cgminer&) {
    co_return true;
}

interfaces::Task<bool> factoryGetCooling(Cgminer&) {
    co_return common::fail("cooling not found");
}

interfaces::Task<bool> factoryGetLedInfo(Cgminer& miner) {
    co_return miner.ledStatus();
}

FunctionTable factoryColumn() {
    return {
        .internalGetFirmwareVersion = &factoryGetFirmwareVersion,
        .internalGetChains = &factoryGetChains,
        .internalGetNetworkStats = &factoryGetNetworkStats,
        .internalGetDeviceType = &factoryGetDeviceType,
        .internalGetMacAddress = &factoryGetMacAddress,
        .internalGetChips = &factoryGetChips,
        .internalGetChipsTemp = &factoryGetChipsTemp,
        .internalGetKernelLog = &factoryGetKernelLog,
        .internalGetSystemLog = &factoryGetSystemLog,
        .internalGetErrorCodes = &factoryGetErrorCodes,
        .internalGetFans = &factoryGetFans,
        .internalGetPSUInfo = &factoryGetPSUInfo,
        .internalPools = &factoryPools,
        .internalGetUptime = &factoryGetUptime,
        .internalGetCMGStatus = &factoryGetCMGStatus,
        .internalRebootDevice = &factoryRebootDevice,
        .internalStartMining = &factoryStartMining,
        .internalStopMining = &factoryStopMining,
        .internalRebootMiner = &factoryRebootMiner,
        .internalChangePassword = &factoryChangePassword,
        .internalChangeMinerConfig = &factoryChangeMinerConfig,
        .internalChangeNetworkConfig = &factoryChangeNetworkConfig,
        .internalToggleLed = &factoryToggleLed,
        .internalLedOn = &factoryLedOn,
        .internalLedOff = &factoryLedOff,
        .internalGetLedInfo = &factoryGetLedInfo,
        .internalGetCooling = &factoryGetCooling,
        .internalCheckPassword = &factoryCheckPassword,
        .internalGetProfileOverclocking = &factoryGetProfileOverclocking,
        .internalChangeOverclock = &factoryChangeOverclock,
        .internalGetBoardReport = &factoryGetBoardReport,
        .joinedReadings = "stats+version+pools",
    };
}

void bindOlderModelVariants(FunctionTable& table) {
    table.internalStartMining = &factoryStartMiningS9;
    table.internalStopMining = &factoryStopMiningS9;
    table.internalChangeMinerConfig = &factoryChangeMinerConfigS9;
    table.internalChangeOverclock = &factoryChangeOverclockS17;
}

}  // namespace cgminer
