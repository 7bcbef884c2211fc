// VNish readings: each fetches one page through the record's bindings and decodes one member.

#include "device/cgminer/format_duration.h"
#include "device/cgminer/reading_warnings.h"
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
    auto answer = co_await vnishState(miner).vnishGetReadQuery(std::move(named));
    co_return answer;
}

// What a failed fetch is reported as: the cause after `prefix`, or `prefix` alone.
struct FetchFailure {
    const char* prefix = "";
    bool keepCause = true;

    common::Error operator()(const common::Error& cause) const {
        return {keepCause ? prefix + cause.message : std::string(prefix)};
    }
};

template <class T>
using Decoder = common::Result<T> (*)(const Json&);
template <class T>
using RemarkingDecoder = common::Result<T> (*)(const Json&, common::Warnings*);

// Fetches `path` and decodes one reading from it.
template <class T>
interfaces::Task<T> reading(Cgminer& miner, const char* path, Decoder<T> decode,
                            FetchFailure failure = {}) {
    auto answer = co_await page(miner, path);
    if (!answer) {
        co_return std::unexpected(failure(answer.error()));
    }
    co_return decode(*answer);
}

// ... and logs what the decoder noted on the way.
template <class T>
interfaces::Task<T> reading(Cgminer& miner, const char* path, RemarkingDecoder<T> decode,
                            FetchFailure failure = {}) {
    auto answer = co_await page(miner, path);
    if (!answer) {
        co_return std::unexpected(failure(answer.error()));
    }
    common::Warnings warnings;
    auto decoded = decode(*answer, &warnings);
    logWarnings(warnings);
    co_return decoded;
}

const FetchFailure kLoadInfo{"error load info", false};

interfaces::Task<std::string> logText(Cgminer& miner, const char* path) {
    std::string named(path);
    auto text = co_await vnishState(miner).vnishGetReadLogs(std::move(named));
    co_return text;
}

}  // namespace

interfaces::Task<std::string> vnishGetDeviceType(Cgminer& miner) {
    return reading(miner, kInfoPage, &vnish::deviceTypeFrom);
}

interfaces::Task<std::string> vnishGetFirmwareVersion(Cgminer& miner) {
    return reading(miner, kInfoPage, &vnish::firmwareVersionFrom,
                   {"vnishGetFirmwareVersion error on vnishGetReadQuery\n"});
}

interfaces::Task<std::string> vnishGetMacAddress(Cgminer& miner) {
    return reading(miner, kInfoPage, &vnish::macAddressFrom, kLoadInfo);
}

interfaces::Task<std::string> vnishGetUptime(Cgminer& miner) {
    auto seconds = co_await reading(miner, kInfoPage, &vnish::uptimeSecondsFrom, kLoadInfo);
    if (!seconds) {
        co_return std::unexpected(seconds.error());
    }
    co_return formatDuration(secondsToDuration(static_cast<double>(*seconds)));
}

interfaces::Task<std::vector<interfaces::Chain>> vnishGetChains(Cgminer& miner) {
    return reading(miner, kSummaryPage, &vnish::chainsFrom,
                   {"vnishGetChains error on vnishGetReadQuery\n"});
}

interfaces::Task<std::vector<std::int64_t>> vnishGetFans(Cgminer& miner) {
    return reading(miner, kSummaryPage, &vnish::fansFrom);
}

interfaces::Task<bool> vnishGetCooling(Cgminer& miner) {
    return reading(miner, kSummaryPage, &vnish::immersionCoolingFrom);
}

interfaces::Task<bool> vnishGetCMGStatus(Cgminer& miner) {
    return reading(miner, kSummaryPage, &vnish::miningFrom);
}

interfaces::Task<std::vector<interfaces::Pool>> vnishPools(Cgminer& miner) {
    return reading(miner, kSummaryPage, &vnish::poolsFrom);
}

interfaces::Task<bool> vnishGetLedInfo(Cgminer& miner) {
    return reading(miner, kStatusPage, &vnish::locateLedFrom, kLoadInfo);
}

interfaces::Task<interfaces::NetworkConfig> vnishGetNetworkStats(Cgminer& miner) {
    return reading(miner, kSettingsPage, &vnish::networkFrom);
}

interfaces::Task<interfaces::ChipTable> vnishGetChips(Cgminer& miner) {
    return reading(miner, kChipsPage, &vnish::chipRatesFrom,
                   {"vnishGetChips error on vnishGetReadQuery: "});
}

interfaces::Task<interfaces::ChipTable> vnishGetChipsTemp(Cgminer& miner) {
    return reading(miner, kChipsPage, &vnish::chipTemperaturesFrom);
}

interfaces::Task<std::string> vnishGetProfileOverclocking(Cgminer& miner) {
    std::string path(kPresetsPage);
    auto presets = co_await vnishState(miner).vnishGetReadQueryMas(std::move(path));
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
