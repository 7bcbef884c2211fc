#include "device/collection.h"

#include <utility>

#include "device/miner_config.h"
#include "logger/logger.h"

namespace device {
namespace {

// The failure of one reading: the step's fixed text, the device and the driver's error.
void logReadFailure(std::string_view what, std::int64_t id, const common::Error& error,
                    std::source_location where = std::source_location::current()) {
    logger::info(where).line(what, id, error);
}

// The ARP table is the authority (it is what the controller's address tracking searches); the
// miner's own answer is the fallback. A device at the placeholder address asks the miner alone
// when the settings say so (`LoadingARP`); otherwise it looks in the table like any other.
asio::awaitable<std::string> collectMac(interfaces::Miner& miner, const Environment& environment,
                                        std::int64_t id, const std::string& ip, bool loadingArp) {
    if (ip != kUnspecifiedAddress || !loadingArp) {
        auto fromTable = co_await lookupArpMac(environment, ip);
        if (fromTable) {
            co_return std::move(*fromTable);
        }
        logReadFailure("get macAddress by network error", id, fromTable.error());
    }
    auto fromMiner = co_await miner.GetMacAddress();
    if (!fromMiner) {
        logReadFailure("get macAddress by miner error", id, fromMiner.error());
        co_return "unknown";
    }
    co_return std::move(*fromMiner);
}

template <class T>
T valueOr(common::Result<T>&& result, std::string_view what, DeviceState& state, T fallback,
          std::source_location where = std::source_location::current()) {
    if (!result) {
        logReadFailure(what, state.ID, result.error(), where);
        ++state.failedReadings;
        return fallback;
    }
    return std::move(*result);
}

}  // namespace

asio::awaitable<DeviceState> collectState(interfaces::Miner& driver, const Environment& environment,
                                          std::int64_t id, std::string ip,
                                          const ConfigDevice& config) {
    // Every reading below goes through one scope, which fetches each source once.
    const auto scope = driver.collectionScope();
    interfaces::Miner& miner = scope ? *scope : driver;
    DeviceState state;
    state.ID = id;
    state.IP = std::move(ip);

    // Each reading is awaited on its own line: g++ 12 miscompiles a string literal argument
    // in the same expression as a co_await.
    auto firmware = co_await miner.GetFirmwareVersion();
    // Whether the miner itself answered: any of its core readings came through.
    state.answered = firmware.has_value();
    state.FirmwareVersion =
        valueOr(std::move(firmware), "FirmwareVersion error", state, std::string("unknown"));
    if (auto chains = co_await miner.GetChains()) {
        state.Chains = std::move(*chains);
        state.answered = true;
    } else {
        // A failed read returns no list: the payload shows null.
        logReadFailure("Chain error", id, chains.error());
        ++state.failedReadings;
    }
    auto boards = co_await miner.GetBoardReport();
    state.Boards =
        valueOr(std::move(boards), "boards error", state, std::optional<interfaces::BoardReport>{});
    auto model = co_await miner.GetDeviceType();
    state.answered = state.answered || model.has_value();
    state.deviceType = valueOr(std::move(model), "deviceType error", state, std::string("string"));
    state.Mac = co_await collectMac(miner, environment, id, state.IP, config.LoadingARP);
    auto uptime = co_await miner.GetUptime();
    state.answered = state.answered || uptime.has_value();
    state.Uptime = valueOr(std::move(uptime), "uptime error", state, std::string("0s"));
    auto pools = co_await miner.Pools();
    state.answered = state.answered || pools.has_value();
    state.Pools = valueOr(std::move(pools), "pool error", state, std::vector<interfaces::Pool>{});
    auto chips = co_await miner.GetChips();
    state.Chips = valueOr(std::move(chips), "GetChips error ", state, interfaces::ChipTable{});
    auto chipsTemp = co_await miner.GetChipsTemp();
    state.ChipsTemp =
        valueOr(std::move(chipsTemp), "GetChips temp error", state, interfaces::ChipTable{});

    state.MinerConfig = buildMinerConfig(*state.Pools);
    auto led = co_await miner.GetLedInfo();
    state.MinerConfig["ledOn"] = valueOr(std::move(led), "ledstat error", state, false);
    auto cooling = co_await miner.GetCooling();
    state.MinerConfig["liquidCooling"] = valueOr(std::move(cooling), "cooling error", state, false);

    if (auto network = co_await miner.GetNetworkStats()) {
        state.NetworkConfig = std::move(*network);
    } else {
        logReadFailure("networkStats error", id, network.error());
        ++state.failedReadings;
    }
    auto kernelLog = co_await miner.GetKernelLog();
    state.KernelLog = logTail(valueOr(std::move(kernelLog), "kernelLog error", state,
                                      std::string("kernelLog not found")));
    auto systemLog = co_await miner.GetSystemLog();
    state.SysLog = logTail(valueOr(std::move(systemLog), "systemLog error", state,
                                   std::string("systemLog not found")));
    auto errorCodes = co_await miner.GetErrorCodes();
    state.ErrorCodes = valueOr(std::move(errorCodes), "errorCodes error", state,
                               std::optional(std::vector<std::string>{}));
    auto fans = co_await miner.GetFans();
    state.Fans = valueOr(std::move(fans), "GetFans error", state, std::vector<std::int64_t>{});
    auto psu = co_await miner.GetPSUInfo();
    state.PSUInfo = valueOr(std::move(psu), "GetPSUInfo error", state,
                            nlohmann::json{{"temp", nlohmann::json::array({0})}, {"fan", 0}});

    // A miner that is not hashing reports no boards, no pools and no uptime; its configured
    // pools stay in the settings summary built above.
    auto mining = co_await miner.GetCMGStatus();
    state.mining = valueOr(std::move(mining), "GetCMGStatus error", state, true);
    if (!state.mining) {
        state.Chains = std::vector<interfaces::Chain>{};
        state.Pools = std::vector<interfaces::Pool>{};
        state.Uptime = "0s";
    }
    state.WorkerVersion = environment.workerVersion;
    co_return state;
}

}  // namespace device
