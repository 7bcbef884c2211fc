// The state the record and its scopes share, and the reads of both APIs.

#include "device/whatsminer/whatsminer_session.h"

#include <algorithm>

#include "logger/logger.h"

namespace whatsminer {
namespace {

using interfaces::Task;

// The flag `frames` picks the API here and in the two functions below: true is API 3, false is API
// 2.
Task<Answer> exchange(Endpoint endpoint, std::string request, bool frames) {
    return frames ? api3Exchange(std::move(endpoint), std::move(request))
                  : api2Exchange(std::move(endpoint), std::move(request));
}

// Sends one request and parses its answer, without looking for an earlier one. `shared` is a
// reference held across the wait, so it must outlive the read.
Task<SharedReply> fetch(const Shared& shared, Endpoint endpoint, std::string request, bool frames) {
    auto exchanging = exchange(std::move(endpoint), std::move(request), frames);
    auto answer = co_await std::move(exchanging);
    if (!answer) {
        co_return std::unexpected(std::move(answer.error()));
    }
    // A write may accept a drop as success, but a read that got no answer has nothing to return,
    // so here it is an error.
    if (answer->dropped) {
        co_return common::fail(kNoAnswer);
    }
    auto decoded = decodeReply(answer->bytes);
    logWarnings(shared, decoded.warnings);
    if (!decoded.value) {
        co_return std::unexpected(std::move(decoded.value.error()));
    }
    // Shared and const, so that several holders can keep one parsed reply without copying it or
    // changing it for the others.
    co_return std::make_shared<const Json>(std::move(*decoded.value));
}

Task<SharedReply> remembered(const Shared& shared, ReplyMemo* memo, Endpoint endpoint,
                             std::string request, bool frames) {
    // Without a memo the request goes straight to the miner.
    if (memo == nullptr) {
        auto direct = fetch(shared, std::move(endpoint), std::move(request), frames);
        co_return co_await std::move(direct);
    }
    // The prefix keeps equal request texts of the two APIs apart. It is just a label: the API 2
    // port is configurable and may differ from 4028.
    auto key = std::string(frames ? "4433 " : "4028 ") + request;
    // Capturing by reference works because these locals live in the coroutine's frame, which lasts
    // until the awaited read ends. fetch gets copies, so calling the fetcher does not use up the
    // request.
    auto fetcher = [&] { return fetch(shared, endpoint, request, frames); };
    auto read = memo->read(std::move(key), fetcher);
    co_return co_await std::move(read);
}

}  // namespace

Shared::Shared(std::string host, int port, std::string password, std::chrono::nanoseconds request,
               std::chrono::nanoseconds cache, bool downloadLog)
    : host(std::move(host)),
      port(port),
      downloadLog(downloadLog),
      password_(std::move(password)),
      timeoutRequest_(request),
      timeoutCache_(cache) {}

// Returns a copy made under the lock, as the other getters do, so that no caller keeps a reference
// into guarded state.
std::string Shared::password() const {
    std::lock_guard lock(mutex_);
    return password_;
}

void Shared::setPassword(std::string password) {
    std::lock_guard lock(mutex_);
    password_ = std::move(password);
    // The keys were derived from the old password, so they are dropped under the same lock that
    // sets the new one.
    token_.reset();
}

// Built anew for each call, so a time limit set by retime applies from the next endpoint on, while
// an exchange under way keeps its copy.
Endpoint Shared::api2() const {
    std::lock_guard lock(mutex_);
    return {host, port, timeoutRequest_};
}

Endpoint Shared::api3() const {
    std::lock_guard lock(mutex_);
    // The configured port is for API 2; API 3 has a fixed one.
    return {host, kApi3Port, timeoutRequest_};
}

std::chrono::nanoseconds Shared::cacheLifetime() const {
    std::lock_guard lock(mutex_);
    return timeoutCache_;
}

void Shared::retime(std::chrono::nanoseconds request, std::chrono::nanoseconds cache) {
    std::lock_guard lock(mutex_);
    timeoutRequest_ = request;
    timeoutCache_ = cache;
}

std::optional<ApiGeneration> Shared::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

void Shared::learn(ApiGeneration generation) {
    std::lock_guard lock(mutex_);
    generation_ = generation;
}

std::optional<crypto::Api2Keys> Shared::token(std::chrono::steady_clock::time_point now) const {
    std::lock_guard lock(mutex_);
    // A token whose age equals kApi2TokenLifetime already counts as expired.
    if (!token_ || now - tokenAt_ >= kApi2TokenLifetime) {
        return std::nullopt;
    }
    return token_;
}

void Shared::keepToken(crypto::Api2Keys keys, std::chrono::steady_clock::time_point at) {
    std::lock_guard lock(mutex_);
    token_ = std::move(keys);
    tokenAt_ = at;
}

// Makes the next token() call come back empty before the lifetime is over, without touching the
// password.
void Shared::forgetToken() {
    std::lock_guard lock(mutex_);
    token_.reset();
}

// The outer optional is empty when the log has to be fetched again. The inner result may be an
// error: a failed download is remembered like a good one until timeoutCache_ has passed.
std::optional<common::Result<std::string>> Shared::cachedLog(
    std::chrono::steady_clock::time_point now) const {
    std::lock_guard lock(mutex_);
    if (!log_ || now - logAt_ >= timeoutCache_) {
        return std::nullopt;
    }
    return log_;
}

void Shared::keepLog(common::Result<std::string> log, std::chrono::steady_clock::time_point at) {
    std::lock_guard lock(mutex_);
    log_ = std::move(log);
    logAt_ = at;
}

namespace {

// The reads take the reader by value: a coroutine runs when awaited, after a temporary reader
// that started it is gone.
Task<SharedReply> readApi2(Reader reader, std::string command, Json parameters) {
    // Parameters that are not an object, such as null, count as none. The command is set last, so
    // it wins over a member of the same name.
    Json request = parameters.is_object() ? std::move(parameters) : Json::object();
    request["command"] = std::move(command);
    auto read =
        remembered(reader.shared, reader.memo, reader.shared.api2(), compactJson(request), false);
    co_return co_await std::move(read);
}

Task<SharedReply> readApi3(Reader reader, std::string command, Json param) {
    Json request{{"cmd", std::move(command)}};
    // A null param leaves the member out of the request instead of sending a null.
    if (!param.is_null()) {
        request["param"] = std::move(param);
    }
    auto read =
        remembered(reader.shared, reader.memo, reader.shared.api3(), compactJson(request), true);
    co_return co_await std::move(read);
}

// Answers from Shared once the generation is known. Otherwise it asks get_version, and it does so
// over API 2 even if the miner then turns out to speak API 3.
Task<ApiGeneration> learnGeneration(Reader reader) {
    if (auto known = reader.shared.generation()) {
        co_return *known;
    }
    auto reading = readApi2(reader, "get_version", nullptr);
    auto version = co_await std::move(reading);
    if (!version) {
        co_return std::unexpected(std::move(version.error()));
    }
    auto generation = apiFromVersion(**version);
    // A failure is not stored, so a later call can try again.
    if (generation) {
        reader.shared.learn(*generation);
    }
    co_return generation;
}

}  // namespace

Task<SharedReply> Reader::api2(std::string command, Json parameters) const {
    return readApi2(*this, std::move(command), std::move(parameters));
}

Task<SharedReply> Reader::api3(std::string command, Json param) const {
    return readApi3(*this, std::move(command), std::move(param));
}

Task<ApiGeneration> Reader::generation() const {
    return learnGeneration(*this);
}

common::Result<Exchanged> exchangedFrom(const common::Result<Answer>& answer,
                                        const AnswerReader& read) {
    if (!answer) {
        return std::unexpected(answer.error());
    }
    Exchanged exchanged;
    // Tested before `read` runs. A drop is passed on as a flag, not an error, because judged
    // decides whether it counts as success for the command.
    if (answer->dropped) {
        exchanged.dropped = true;
        return exchanged;
    }
    auto reply = read(answer->bytes);
    if (!reply) {
        return std::unexpected(reply.error());
    }
    exchanged.reply = std::move(*reply);
    return exchanged;
}

// A failed exchange stays an error, a drop is success just when the command allows it, and a reply
// stands or falls by its envelope. The content of an accepted message is not passed on.
common::Status judged(const common::Result<Exchanged>& sent, EnvelopeReader message,
                      bool droppedIsDone) {
    if (!sent) {
        return std::unexpected(sent.error());
    }
    if (sent->dropped) {
        return droppedIsDone ? common::ok() : common::fail(kNoAnswer);
    }
    if (auto accepted = message(sent->reply); !accepted) {
        return std::unexpected(accepted.error());
    }
    return common::ok();
}

// Tests a password with three outcomes: true when the miner accepts, false when it refuses with a
// code listed in wrongPassword, and an error otherwise, so that a network failure is not taken for
// a wrong password.
common::Result<bool> checked(const common::Result<Exchanged>& sent, EnvelopeReader message,
                             CodeReader code, std::initializer_list<std::int64_t> wrongPassword) {
    auto outcome = judged(sent, message, false);
    if (outcome) {
        return true;
    }
    // A code can be read just from a reply that arrived; after a failed exchange or a drop there
    // is none, and the error from judged is returned.
    const auto answered = sent && !sent->dropped ? code(sent->reply) : std::nullopt;
    if (answered &&
        std::find(wrongPassword.begin(), wrongPassword.end(), *answered) != wrongPassword.end()) {
        return false;
    }
    return std::unexpected(outcome.error());
}

// Reads host without the lock, unlike the guarded members; none of the setters above changes it.
void logWarnings(const Shared& shared, const std::vector<std::string>& warnings) {
    for (const auto& warning : warnings) {
        logger::warning().line(shared.host, warning);
    }
}

}  // namespace whatsminer
