// API 3 writes: each signed with a token of its own, made from the command, the password, the
// miner's salt and the time; and the log download.

#include <chrono>

#include "device/whatsminer/log_archive.h"
#include "device/whatsminer/whatsminer_session.h"

namespace whatsminer {
namespace {

using interfaces::Task;

constexpr std::int64_t kNoPermission = -4;
// What the device layer keeps of a log.
constexpr std::size_t kKeptLogBytes = 2000;

Task<std::string> saltOf(Shared& shared) {
    const Reader reader{shared};
    auto reading = reader.api3("get.device.info", "salt");
    auto info = co_await std::move(reading);
    if (!info) {
        co_return std::unexpected(std::move(info.error()));
    }
    co_return api3SaltFrom(**info);
}

}  // namespace

Task<Exchanged> api3Send(Shared& shared, std::string command, Json param, bool sealParam) {
    auto salting = saltOf(shared);
    auto salt = co_await std::move(salting);
    if (!salt) {
        co_return std::unexpected(std::move(salt.error()));
    }
    const auto ts = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    const auto token = crypto::api3Token(command, shared.password(), *salt, ts);
    Json request{{"account", kApi3Account}, {"cmd", command}, {"token", token.token}, {"ts", ts}};
    if (sealParam) {
        auto sealed = crypto::api3SealParam(token, compactJson(param));
        if (!sealed) {
            co_return std::unexpected(std::move(sealed.error()));
        }
        request["param"] = std::move(*sealed);
    } else if (!param.is_null()) {
        request["param"] = std::move(param);
    }
    auto exchange = api3Exchange(shared.api3(), compactJson(request));
    const auto answer = co_await std::move(exchange);
    auto exchanged = exchangedFrom(answer, [&shared](const std::string& bytes) {
        auto decoded = decodeReply(bytes);
        logWarnings(shared, decoded.warnings);
        return decoded.value;
    });
    co_return exchanged;
}

interfaces::StatusTask api3Write(Shared& shared, std::string command, Json param, bool sealParam,
                                 bool droppedIsDone) {
    auto sending = api3Send(shared, std::move(command), std::move(param), sealParam);
    const auto sent = co_await std::move(sending);
    co_return judged(sent, api3Message, droppedIsDone);
}

// Switching the status report of this connection off changes nothing on the miner, and the
// miner takes it only with a token made from its password.
Task<bool> api3CheckPassword(Shared& shared) {
    Json noReports{{"gap", 0}};
    auto sending = api3Send(shared, "set.miner.report", std::move(noReports), false);
    const auto sent = co_await std::move(sending);
    auto verdict = checked(sent, api3Message, api3Code, {kNoPermission});
    co_return verdict;
}

Task<std::string> api3SystemLog(Shared& shared) {
    if (auto cached = shared.cachedLog(std::chrono::steady_clock::now())) {
        co_return std::move(*cached);
    }
    auto held = co_await shared.logFetch.scoped_lock();
    if (auto cached = shared.cachedLog(std::chrono::steady_clock::now())) {
        co_return std::move(*cached);
    }
    const auto sizeOf = [&shared](const std::string& answer) -> common::Result<std::size_t> {
        auto decoded = decodeReply(answer);
        logWarnings(shared, decoded.warnings);
        if (!decoded.value) {
            return std::unexpected(decoded.value.error());
        }
        return api3LogSizeFrom(*decoded.value);
    };
    auto downloading = api3Download(shared.api3(), R"({"cmd":"get.log.download"})", sizeOf);
    auto download = co_await std::move(downloading);
    common::Result<std::string> log = std::unexpected(common::Error{});
    if (download) {
        log = systemLogFromArchive(download->data, kKeptLogBytes);
    } else {
        log = std::unexpected(std::move(download.error()));
    }
    shared.keepLog(log, std::chrono::steady_clock::now());
    co_return log;
}

}  // namespace whatsminer
