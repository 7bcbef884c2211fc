#include "device/collection.h"

#include <utility>

#include "device/miner_config.h"
#include "device/reading_log.h"
#include "logger/logger.h"

namespace device {
namespace {

// The readings of one collection: each failure goes to the device's reading log (which writes a
// failure that repeats the previous one only once), or straight to the log without one.
struct Readings {
    DeviceState& state;
    ReadingLog* log;

    // A failure that is logged but does not count as a failed reading (the MAC's two sources).
    void note(std::string_view what, const common::Error& error,
              std::source_location where = std::source_location::current()) const {
        if (log) {
            log->failed(what, state.ID, error, where);
        } else {
            logger::info(where).line(what, state.ID, error);
        }
    }
    void failed(std::string_view what, const common::Error& error,
                std::source_location where = std::source_location::current()) const {
        note(what, error, where);
        ++state.failedReadings;
    }
    void succeeded(std::string_view what,
                   std::source_location where = std::source_location::current()) const {
        if (log) {
            log->succeeded(what, state.ID, where);
        }
    }

    template <class T>
    T valueOr(common::Result<T>&& result, std::string_view what, T fallback,
              std::source_location where = std::source_location::current()) const {
        if (!result) {
            failed(what, result.error(), where);
            return fallback;
        }
        succeeded(what, where);
        return std::move(*result);
    }
};

// The ARP table is the authority (it is what the controller's address tracking searches); the
// miner's own answer is the fallback. A device at the placeholder address asks the miner alone
// when the settings say so (`LoadingARP`); otherwise it looks in the table like any other.
asio::awaitable<std::string> collectMac(interfaces::Miner& miner, const Environment& environment,
                                        const Readings& readings, const std::string& ip,
                                        bool loadingArp) {
    if (ip != kUnspecifiedAddress || !loadingArp) {
        auto fromTable = co_await lookupArpMac(environment, ip);
        if (fromTable) {
            readings.succeeded("get macAddress by network error");
            co_return std::move(*fromTable);
        }
        readings.note("get macAddress by network error", fromTable.error());
    }
    auto fromMiner = co_await miner.GetMacAddress();
    if (!fromMiner) {
        readings.note("get macAddress by miner error", fromMiner.error());
        co_return "unknown";
    }
    readings.succeeded("get macAddress by miner error");
    co_return std::move(*fromMiner);
}

}  // namespace

asio::awaitable<DeviceState> collectState(interfaces::Miner& driver, const Environment& environment,
                                          std::int64_t id, std::string ip,
                                          const ConfigDevice& config, ReadingLog* log) {
    // Every reading below goes through one scope, which fetches each source once.
    const auto scope = driver.collectionScope();
    interfaces::Miner& miner = scope ? *scope : driver;
    DeviceState state;
    state.family = driver.family();
    state.ID = id;
    state.IP = std::move(ip);
    const Readings readings{state, log};

    // Each reading is awaited on its own line: g++ 12 miscompiles a string literal argument
    // in the same expression as a co_await.
    auto firmware = co_await miner.GetFirmwareVersion();
    state.FirmwareVersion =
        readings.valueOr(std::move(firmware), "FirmwareVersion error", std::string("unknown"));
    if (auto chains = co_await miner.GetChains()) {
        state.Chains = std::move(*chains);
        readings.succeeded("Chain error");
    } else {
        // A failed read returns no list: the payload shows null.
        readings.failed("Chain error", chains.error());
    }
    auto boards = co_await miner.GetBoardReport();
    state.Boards = readings.valueOr(std::move(boards), "boards error",
                                    std::optional<interfaces::BoardReport>{});
    auto model = co_await miner.GetDeviceType();
    // Whether the miner answered as the miner its driver was built for: the model reading is the
    // one detection took as proof. Other firmware at the address (an update, another miner that
    // took the address) may still answer a reading or two, which must not make it look healthy.
    state.answered = model.has_value();
    state.deviceType =
        readings.valueOr(std::move(model), "deviceType error", std::string("string"));
    state.Mac = co_await collectMac(miner, environment, readings, state.IP, config.LoadingARP);
    auto uptime = co_await miner.GetUptime();
    state.Uptime = readings.valueOr(std::move(uptime), "uptime error", std::string("0s"));
    auto pools = co_await miner.Pools();
    state.Pools = readings.valueOr(std::move(pools), "pool error", std::vector<interfaces::Pool>{});
    auto chips = co_await miner.GetChips();
    state.Chips = readings.valueOr(std::move(chips), "GetChips error ", interfaces::ChipTable{});
    auto chipsTemp = co_await miner.GetChipsTemp();
    state.ChipsTemp =
        readings.valueOr(std::move(chipsTemp), "GetChips temp error", interfaces::ChipTable{});

    state.MinerConfig = buildMinerConfig(*state.Pools);
    auto led = co_await miner.GetLedInfo();
    state.MinerConfig["ledOn"] = readings.valueOr(std::move(led), "ledstat error", false);
    auto cooling = co_await miner.GetCooling();
    state.MinerConfig["liquidCooling"] =
        readings.valueOr(std::move(cooling), "cooling error", false);

    if (auto network = co_await miner.GetNetworkStats()) {
        state.NetworkConfig = std::move(*network);
        readings.succeeded("networkStats error");
    } else {
        readings.failed("networkStats error", network.error());
    }
    auto kernelLog = co_await miner.GetKernelLog();
    state.KernelLog = logTail(readings.valueOr(std::move(kernelLog), "kernelLog error",
                                               std::string("kernelLog not found")));
    auto systemLog = co_await miner.GetSystemLog();
    state.SysLog = logTail(readings.valueOr(std::move(systemLog), "systemLog error",
                                            std::string("systemLog not found")));
    auto errorCodes = co_await miner.GetErrorCodes();
    state.ErrorCodes = readings.valueOr(std::move(errorCodes), "errorCodes error",
                                        std::optional(std::vector<std::string>{}));
    auto fans = co_await miner.GetFans();
    state.Fans = readings.valueOr(std::move(fans), "GetFans error", std::vector<std::int64_t>{});
    auto psu = co_await miner.GetPSUInfo();
    state.PSUInfo =
        readings.valueOr(std::move(psu), "GetPSUInfo error",
                         nlohmann::json{{"temp", nlohmann::json::array({0})}, {"fan", 0}});

    // A miner that is not hashing reports no boards, no pools and no uptime; its configured
    // pools stay in the settings summary built above.
    auto mining = co_await miner.GetCMGStatus();
    state.mining = readings.valueOr(std::move(mining), "GetCMGStatus error", true);
    if (!state.mining) {
        state.Chains = std::vector<interfaces::Chain>{};
        state.Pools = std::vector<interfaces::Pool>{};
        state.Uptime = "0s";
    }
    state.WorkerVersion = environment.workerVersion;
    co_return state;
}

}  // namespace device
