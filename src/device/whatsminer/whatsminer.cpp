// The driver record, its collection scopes, and the reads: each names the request it reads on
// API 2 and on API 3 and the decoder that reads it.

#include "device/whatsminer/whatsminer.h"

#include "device/cgminer/format_duration.h"
#include "device/whatsminer/whatsminer_session.h"

namespace whatsminer {
namespace {

using interfaces::Task;

struct Source {
    std::string command;
    Json parameter;
};

// Sources are made by functions: g++ 12 mishandles braced temporaries in coroutine arguments.
Source source(const char* command) {
    return {command, nullptr};
}
Source minerInfo() {
    return {"get_miner_info", Json{{"info", kMinerInfoMembers}}};
}
Source deviceInfo() {
    return {"get.device.info", nullptr};
}
Source minerStatus(const char* section) {
    return {"get.miner.status", section};
}

// Not a coroutine: the reader and the source are used before it returns.
Task<SharedReply> readFrom(const Reader& reader, bool api3, const Source& source) {
    return api3 ? reader.api3(source.command, source.parameter)
                : reader.api2(source.command, source.parameter);
}

// The reading of one value: the request and decoder of the API the miner speaks.
template <class T, class Decode2, class Decode3>
Task<T> byApi(Reader reader, Source api2, Decode2 decode2, Source api3, Decode3 decode3) {
    auto learning = reader.generation();
    auto generation = co_await std::move(learning);
    if (!generation) {
        co_return std::unexpected(std::move(generation.error()));
    }
    const bool three = *generation == ApiGeneration::Api3;
    auto reading = readFrom(reader, three, three ? api3 : api2);
    auto reply = co_await std::move(reading);
    if (!reply) {
        co_return std::unexpected(std::move(reply.error()));
    }
    co_return three ? common::Result<T>(decode3(**reply)) : common::Result<T>(decode2(**reply));
}

// A decoder that hands back a record's document and warnings: the warnings logged, the
// document read as the record.
template <class Record>
auto asRecord(const Shared& shared, Decoded<Json> (*decode)(const Json&)) {
    return [&shared, decode](const Json& reply) -> common::Result<Record> {
        auto decoded = decode(reply);
        logWarnings(shared, decoded.warnings);
        if (!decoded.value) {
            return std::unexpected(decoded.value.error());
        }
        return decoded.value->template get<Record>();
    };
}

std::string uptimeText(double seconds) {
    return cgminer::formatDuration(cgminer::secondsToDuration(seconds));
}

// Hash boards: the boards' list and the summary (for the power) of either API.
Task<std::vector<interfaces::Chain>> chainsOf(Reader reader) {
    auto learning = reader.generation();
    auto generation = co_await std::move(learning);
    if (!generation) {
        co_return std::unexpected(std::move(generation.error()));
    }
    const bool three = *generation == ApiGeneration::Api3;
    auto listing = readFrom(reader, three, three ? minerStatus("edevs") : source("devs"));
    auto boards = co_await std::move(listing);
    if (!boards) {
        co_return std::unexpected(std::move(boards.error()));
    }
    auto summing = readFrom(reader, three, three ? minerStatus("summary") : source("summary"));
    auto summary = co_await std::move(summing);
    const auto totals = summary ? common::Result<Json>(**summary)
                                : common::Result<Json>(std::unexpected(summary.error()));
    auto decoded = three ? api3ChainsFrom(**boards, totals) : api2ChainsFrom(**boards, totals);
    logWarnings(reader.shared, decoded.warnings);
    if (!decoded.value) {
        co_return std::unexpected(std::move(decoded.value.error()));
    }
    co_return decoded.value->get<std::vector<interfaces::Chain>>();
}

}  // namespace

Whatsminer::Whatsminer(std::string host, int port, std::string password,
                       std::chrono::nanoseconds timeoutRequest,
                       std::chrono::nanoseconds timeoutCache, bool downloadLog)
    : shared_(std::make_shared<Shared>(std::move(host), port, std::move(password), timeoutRequest,
                                       timeoutCache, downloadLog)) {}

Whatsminer::Whatsminer(std::shared_ptr<Shared> shared, std::shared_ptr<ReplyMemo> memo)
    : shared_(std::move(shared)), memo_(std::move(memo)) {}

Whatsminer::~Whatsminer() = default;

std::unique_ptr<interfaces::Miner> NewWhatsminer(std::string host, int port, std::string password,
                                                 std::chrono::nanoseconds timeoutRequest,
                                                 std::chrono::nanoseconds timeoutCache,
                                                 bool downloadLog) {
    return std::make_unique<Whatsminer>(std::move(host), port, std::move(password), timeoutRequest,
                                        timeoutCache, downloadLog);
}

std::shared_ptr<interfaces::Miner> Whatsminer::collectionScope() {
    return std::make_shared<Whatsminer>(shared_, std::make_shared<ReplyMemo>());
}

void Whatsminer::retime(std::chrono::nanoseconds request, std::chrono::nanoseconds cache) {
    shared_->retime(request, cache);
}

bool Whatsminer::identified() const {
    return shared_->generation().has_value();
}

Reader Whatsminer::reader() const {
    return {*shared_, memo_.get()};
}

std::size_t Whatsminer::scopeFetches() const {
    return memo_ ? memo_->fetches() : 0;
}

Task<std::string> Whatsminer::GetDeviceType() {
    auto reading = byApi<std::string>(reader(), source("devdetails"), api2ModelFrom, deviceInfo(),
                                      api3ModelFrom);
    co_return co_await std::move(reading);
}

Task<std::string> Whatsminer::GetFirmwareVersion() {
    auto reading = byApi<std::string>(reader(), source("get_version"), api2FirmwareFrom,
                                      deviceInfo(), api3FirmwareFrom);
    co_return co_await std::move(reading);
}

Task<std::string> Whatsminer::GetMacAddress() {
    auto reading =
        byApi<std::string>(reader(), minerInfo(), api2MacFrom, deviceInfo(), api3MacFrom);
    co_return co_await std::move(reading);
}

Task<bool> Whatsminer::GetLedInfo() {
    auto reading = byApi<bool>(reader(), minerInfo(), api2LedFrom, deviceInfo(), api3LedFrom);
    co_return co_await std::move(reading);
}

Task<bool> Whatsminer::GetCMGStatus() {
    auto reading =
        byApi<bool>(reader(), source("status"), api2MiningFrom, deviceInfo(), api3MiningFrom);
    co_return co_await std::move(reading);
}

Task<std::string> Whatsminer::GetUptime() {
    const auto text = [](common::Result<double> (*decode)(const Json&)) {
        return [decode](const Json& reply) -> common::Result<std::string> {
            auto seconds = decode(reply);
            if (!seconds) {
                return std::unexpected(seconds.error());
            }
            return uptimeText(*seconds);
        };
    };
    auto reading = byApi<std::string>(reader(), source("summary"), text(api2UptimeSecondsFrom),
                                      minerStatus("summary"), text(api3UptimeSecondsFrom));
    co_return co_await std::move(reading);
}

Task<std::vector<std::int64_t>> Whatsminer::GetFans() {
    auto reading = byApi<std::vector<std::int64_t>>(reader(), source("summary"), api2FansFrom,
                                                    minerStatus("summary"), api3FansFrom);
    co_return co_await std::move(reading);
}

Task<interfaces::NetworkConfig> Whatsminer::GetNetworkStats() {
    auto reading = byApi<interfaces::NetworkConfig>(
        reader(), minerInfo(), asRecord<interfaces::NetworkConfig>(*shared_, api2NetworkFrom),
        deviceInfo(), asRecord<interfaces::NetworkConfig>(*shared_, api3NetworkFrom));
    co_return co_await std::move(reading);
}

Task<interfaces::Table> Whatsminer::GetPSUInfo() {
    auto reading = byApi<interfaces::Table>(
        reader(), source("get_psu"), asRecord<interfaces::Table>(*shared_, api2PsuFrom),
        deviceInfo(), asRecord<interfaces::Table>(*shared_, api3PsuFrom));
    co_return co_await std::move(reading);
}

Task<std::vector<interfaces::Pool>> Whatsminer::Pools() {
    auto reading = byApi<std::vector<interfaces::Pool>>(
        reader(), source("pools"), asRecord<std::vector<interfaces::Pool>>(*shared_, api2PoolsFrom),
        minerStatus("pools"), asRecord<std::vector<interfaces::Pool>>(*shared_, api3PoolsFrom));
    co_return co_await std::move(reading);
}

Task<std::vector<interfaces::Chain>> Whatsminer::GetChains() {
    auto reading = chainsOf(reader());
    co_return co_await std::move(reading);
}

Task<std::optional<std::vector<std::string>>> Whatsminer::GetErrorCodes() {
    const Reader reader{*shared_, memo_.get()};
    auto learning = reader.generation();
    auto generation = co_await std::move(learning);
    if (!generation) {
        co_return std::unexpected(std::move(generation.error()));
    }
    // Legacy firmware lists its codes in the summary.
    const bool legacy = *generation == ApiGeneration::Legacy;
    auto reading = *generation == ApiGeneration::Api3
                       ? reader.api3("get.device.info")
                       : reader.api2(legacy ? "summary" : "get_error_code");
    auto reply = co_await std::move(reading);
    if (!reply) {
        co_return std::unexpected(std::move(reply.error()));
    }
    auto codes = *generation == ApiGeneration::Api3
                     ? api3ErrorCodesFrom(**reply)
                     : (legacy ? legacyErrorCodesFrom(**reply) : api2ErrorCodesFrom(**reply));
    if (!codes) {
        co_return std::unexpected(std::move(codes.error()));
    }
    co_return std::optional(std::move(*codes));
}

Task<std::string> Whatsminer::GetProfileOverclocking() {
    const Reader reader{*shared_, memo_.get()};
    auto learning = reader.generation();
    auto generation = co_await std::move(learning);
    if (!generation) {
        co_return std::unexpected(std::move(generation.error()));
    }
    const bool three = *generation == ApiGeneration::Api3;
    auto summing = readFrom(reader, three, three ? minerStatus("summary") : source("summary"));
    auto summary = co_await std::move(summing);
    if (!summary) {
        co_return std::unexpected(std::move(summary.error()));
    }
    Decoded<Tuning> tuning;
    if (three) {
        auto describing = reader.api3("get.device.info");
        auto info = co_await std::move(describing);
        if (!info) {
            co_return std::unexpected(std::move(info.error()));
        }
        tuning = api3TuningFrom(**info, **summary);
    } else {
        tuning = api2TuningFrom(**summary);
    }
    logWarnings(*shared_, tuning.warnings);
    if (!tuning.value) {
        co_return std::unexpected(std::move(tuning.value.error()));
    }
    co_return tuningDocument(*tuning.value);
}

Task<std::string> Whatsminer::GetSystemLog() {
    if (!shared_->downloadLog) {
        co_return common::fail(kLogExportOff);
    }
    const Reader reader{*shared_, memo_.get()};
    auto learning = reader.generation();
    auto generation = co_await std::move(learning);
    if (!generation) {
        co_return std::unexpected(std::move(generation.error()));
    }
    if (*generation != ApiGeneration::Api3) {
        co_return common::fail(kNoLogOnApi2);
    }
    auto downloading = api3SystemLog(*shared_);
    co_return co_await std::move(downloading);
}

Task<std::string> Whatsminer::GetKernelLog() {
    co_return common::fail(kNoKernelLog);
}

// Neither API reports per-chip readings.
Task<interfaces::ChipTable> Whatsminer::GetChips() {
    interfaces::ChipTable none;
    co_return none;
}

Task<interfaces::ChipTable> Whatsminer::GetChipsTemp() {
    interfaces::ChipTable none;
    co_return none;
}

Task<bool> Whatsminer::GetCooling() {
    co_return false;
}

Task<bool> Whatsminer::CheckPassword() {
    const Reader reader{*shared_};
    auto learning = reader.generation();
    auto generation = co_await std::move(learning);
    if (!generation) {
        co_return std::unexpected(std::move(generation.error()));
    }
    auto checking = *generation == ApiGeneration::Api3 ? api3CheckPassword(*shared_)
                                                       : api2CheckPassword(*shared_);
    co_return co_await std::move(checking);
}

}  // namespace whatsminer
