// API 2 writes: a token from get_token, the command sealed under the password's key, the
// answer opened with the same key.

#include "device/whatsminer/whatsminer_session.h"
#include "logger/logger.h"

namespace whatsminer {
namespace {

using interfaces::Task;

constexpr std::int64_t kStaleToken = 135;
constexpr std::int64_t kInvalidJson = 23;

// The key and sign of a token young enough, or of a new one (`renew`: a new one whatever).
Task<crypto::Api2Keys> tokenFor(Shared& shared, bool renew) {
    auto held = co_await shared.tokenFetch.scoped_lock();
    if (!renew) {
        if (auto kept = shared.token(std::chrono::steady_clock::now())) {
            co_return std::move(*kept);
        }
    }
    const auto requested = std::chrono::steady_clock::now();
    auto exchange = api2Exchange(shared.api2(), R"({"command":"get_token"})");
    auto answer = co_await std::move(exchange);
    if (!answer) {
        co_return std::unexpected(std::move(answer.error()));
    }
    if (answer->dropped) {
        co_return common::fail(kNoAnswer);
    }
    auto decoded = decodeReply(answer->bytes);
    if (!decoded.value) {
        co_return std::unexpected(std::move(decoded.value.error()));
    }
    auto seed = api2TokenSeedFrom(*decoded.value);
    if (!seed) {
        co_return std::unexpected(std::move(seed.error()));
    }
    auto keys = crypto::api2Keys(shared.password(), seed->time, seed->salt, seed->newsalt);
    if (!keys) {
        co_return std::unexpected(std::move(keys.error()));
    }
    shared.keepToken(*keys, requested);
    co_return std::move(*keys);
}

// The answer as plain JSON: an {"enc": ...} answer opened with the key.
common::Result<Json> openedAnswer(const crypto::Api2Keys& keys, const std::string& bytes) {
    auto decoded = decodeReply(bytes);
    if (!decoded.value) {
        return std::unexpected(decoded.value.error());
    }
    const auto& reply = *decoded.value;
    if (!reply.is_object() || !reply.contains("enc") || !reply["enc"].is_string()) {
        return reply;
    }
    auto plain = crypto::api2Open(keys.key, reply["enc"].get<std::string>());
    if (!plain) {
        return common::fail("the miner's answer could not be decrypted: " + plain.error().message);
    }
    auto inner = decodeReply(*plain);
    if (!inner.value) {
        return common::fail("the miner's answer could not be decrypted");
    }
    return std::move(*inner.value);
}

}  // namespace

Task<Exchanged> api2Send(Shared& shared, std::string command, Json parameters) {
    for (int attempt = 0;; ++attempt) {
        auto tokening = tokenFor(shared, attempt > 0);
        auto keys = co_await std::move(tokening);
        if (!keys) {
            co_return std::unexpected(std::move(keys.error()));
        }
        Json plain = parameters.is_object() ? parameters : Json::object();
        plain["cmd"] = command;
        plain["token"] = keys->sign;
        auto sealed = crypto::api2Seal(keys->key, compactJson(plain));
        if (!sealed) {
            co_return std::unexpected(std::move(sealed.error()));
        }
        const Json request{{"data", std::move(*sealed)}, {"enc", 1}};
        auto exchange = api2Exchange(shared.api2(), compactJson(request));
        const auto answer = co_await std::move(exchange);
        const auto& key = *keys;
        auto exchanged = exchangedFrom(
            answer, [&key](const std::string& bytes) { return openedAnswer(key, bytes); });
        if (exchanged && !exchanged->dropped && api2Code(exchanged->reply) == kStaleToken &&
            attempt == 0) {
            logger::info().line(shared.host, command, "token refused as stale; taking a new one");
            continue;
        }
        co_return exchanged;
    }
}

interfaces::StatusTask api2Write(Shared& shared, std::string command, Json parameters,
                                 bool droppedIsDone) {
    auto sending = api2Send(shared, std::move(command), std::move(parameters));
    const auto sent = co_await std::move(sending);
    co_return judged(sent, api2Message, droppedIsDone);
}

// An encrypted read: the miner decrypts it only with the key of its own password.
Task<bool> api2CheckPassword(Shared& shared) {
    auto sending = api2Send(shared, "get_version", nullptr);
    const auto sent = co_await std::move(sending);
    auto verdict = checked(sent, api2Message, api2Code, {kStaleToken, kInvalidJson});
    co_return verdict;
}

}  // namespace whatsminer
