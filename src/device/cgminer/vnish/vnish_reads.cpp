// VNish readings: each fetches one page through the record's bindings and decodes one member.

#include "device/cgminer/format_duration.h"
#include "device/cgminer/vnish/vnish.h"

namespace cgminer {
namespace {

constexpr auto kInfoPage = "/api/v1/info";
constexpr auto kSummaryPage = "/api/v1/summary";
constexpr auto kStatusPage = "/api/v1/status";
constexpr auto kSettingsPage = "/api/v1/settings";
constexpr auto kChipsPage = "/api/v1/chips";
constexpr auto kPresetsPage = "/api/v1/autotune/presets";

interfaces::Task<Json> page(Cgminer& miner, const char* path) {
    std::string named(path);
    auto answer = co_await miner.vnishGetReadQuery(std::move(named));
    co_return answer;
}

// A failed fetch becomes `prefix` followed by the cause, or `prefix` alone when `keepCause` is off.
template <class T>
common::Result<T> fetchFailure(const common::Error& cause, const std::string& prefix,
                               bool keepCause = true) {
    return common::fail(keepCause ? prefix + cause.message : prefix);
}

interfaces::Task<std::string> logText(Cgminer& miner, const char* path) {
    std::string named(path);
    auto text = co_await miner.vnishGetReadLogs(std::move(named));
    co_return text;
}

}  // namespace

interfaces::Task<std::string> vnishGetDeviceType(Cgminer& miner) {
    auto info = co_await page(miner, kInfoPage);
    if (!info) {
        co_return std::unexpected(info.error());
    }
    co_return vnish::deviceTypeFrom(*info);
}

interfaces::Task<std::string> vnishGetFirmwareVersion(Cgminer& miner) {
    auto info = co_await page(miner, kInfoPage);
    if (!info) {
        co_return fetchFailure<std::string>(info.error(),
                                            "vnishGetFirmwareVersion error on vnishGetReadQuery\n");
    }
    co_return vnish::firmwareVersionFrom(*info);
}

interfaces::Task<std::string> vnishGetMacAddress(Cgminer& miner) {
    auto info = co_await page(miner, kInfoPage);
    if (!info) {
        co_return fetchFailure<std::string>(info.error(), "error load info", false);
    }
    co_return vnish::macAddressFrom(*info);
}

interfaces::Task<std::string> vnishGetUptime(Cgminer& miner) {
    auto info = co_await page(miner, kInfoPage);
    if (!info) {
        co_return fetchFailure<std::string>(info.error(), "error load info", false);
    }
    auto seconds = vnish::uptimeSecondsFrom(*info);
    if (!seconds) {
        co_return std::unexpected(seconds.error());
    }
    co_return formatDuration(secondsToDuration(static_cast<double>(*seconds)));
}

interfaces::Task<std::vector<interfaces::Chain>> vnishGetChains(Cgminer& miner) {
    auto summary = co_await page(miner, kSummaryPage);
    if (!summary) {
        co_return fetchFailure<std::vector<interfaces::Chain>>(
            summary.error(), "vnishGetChains error on vnishGetReadQuery\n");
    }
    co_return vnish::chainsFrom(*summary);
}

interfaces::Task<std::vector<std::int64_t>> vnishGetFans(Cgminer& miner) {
    auto summary = co_await page(miner, kSummaryPage);
    if (!summary) {
        co_return std::unexpected(summary.error());
    }
    co_return vnish::fansFrom(*summary);
}

interfaces::Task<bool> vnishGetCooling(Cgminer& miner) {
    auto summary = co_await page(miner, kSummaryPage);
    if (!summary) {
        co_return std::unexpected(summary.error());
    }
    co_return vnish::immersionCoolingFrom(*summary);
}

interfaces::Task<bool> vnishGetCMGStatus(Cgminer& miner) {
    auto summary = co_await page(miner, kSummaryPage);
    if (!summary) {
        co_return std::unexpected(summary.error());
    }
    co_return vnish::miningFrom(*summary);
}

interfaces::Task<std::vector<interfaces::Pool>> vnishPools(Cgminer& miner) {
    auto summary = co_await page(miner, kSummaryPage);
    if (!summary) {
        co_return std::unexpected(summary.error());
    }
    co_return vnish::poolsFrom(*summary);
}

interfaces::Task<bool> vnishGetLedInfo(Cgminer& miner) {
    auto status = co_await page(miner, kStatusPage);
    if (!status) {
        co_return fetchFailure<bool>(status.error(), "error load info", false);
    }
    co_return vnish::locateLedFrom(*status);
}

interfaces::Task<interfaces::NetworkConfig> vnishGetNetworkStats(Cgminer& miner) {
    auto settings = co_await page(miner, kSettingsPage);
    if (!settings) {
        co_return std::unexpected(settings.error());
    }
    co_return vnish::networkFrom(*settings);
}

interfaces::Task<interfaces::ChipTable> vnishGetChips(Cgminer& miner) {
    auto chips = co_await page(miner, kChipsPage);
    if (!chips) {
        co_return fetchFailure<interfaces::ChipTable>(chips.error(),
                                                      "vnishGetChips error on vnishGetReadQuery: ");
    }
    co_return vnish::chipRatesFrom(*chips);
}

interfaces::Task<interfaces::ChipTable> vnishGetChipsTemp(Cgminer& miner) {
    auto chips = co_await page(miner, kChipsPage);
    if (!chips) {
        co_return std::unexpected(chips.error());
    }
    co_return vnish::chipTemperaturesFrom(*chips);
}

interfaces::Task<std::string> vnishGetProfileOverclocking(Cgminer& miner) {
    std::string path(kPresetsPage);
    auto presets = co_await miner.vnishGetReadQueryMas(std::move(path));
    if (!presets) {
        co_return std::unexpected(presets.error());
    }
    interfaces::normalizeJsonNumbers(*presets);
    const Json report{{"vnish", {{"profile_data", std::move(*presets)}}}};
    try {
        co_return report.dump();
    } catch (const Json::exception& error) {
        co_return common::fail(error.what());
    }
}

interfaces::Task<std::string> vnishGetKernelLog(Cgminer& miner) {
    return logText(miner, "/api/v1/logs/miner");
}

interfaces::Task<std::string> vnishGetSystemLog(Cgminer& miner) {
    return logText(miner, "/api/v1/logs/system");
}

}  // namespace cgminer
