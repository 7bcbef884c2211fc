#pragma once

// What the driver's operations share (the record and its collection scopes) and the ways they
// talk to the miner: reads (through a scope's memo when there is one), and the writes of each
// API with their authentication.

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "common/async_mutex.h"
#include "device/whatsminer/reply_memo.h"
#include "device/whatsminer/whatsminer_crypto.h"
#include "device/whatsminer/whatsminer_decoders.h"
#include "device/whatsminer/whatsminer_transport.h"

namespace whatsminer {

// A token lives 30 minutes on the miner; the driver takes a new one before that.
inline constexpr auto kApi2TokenLifetime = std::chrono::minutes(30);
// get_miner_info is asked for every member the driver reads from it.
inline constexpr char kMinerInfoMembers[] = "ip,proto,netmask,gateway,dns,hostname,mac,ledstat";
// Accounts of the write commands: API 3 writes as "super"; API 2 knows only its admin.
inline constexpr char kApi3Account[] = "super";

inline constexpr char kLogExportOff[] = "whatsminer log export is off";
inline constexpr char kNoLogOnApi2[] = "whatsminer API 2 has no log download";
inline constexpr char kNoKernelLog[] = "whatsminer kernel log not available";
inline constexpr char kNoAnswer[] = "the miner closed the connection without an answer";

// Requests are compact JSON with their members in key order.
inline std::string compactJson(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

struct Shared {
    Shared(std::string host, int port, std::string password, std::chrono::nanoseconds request,
           std::chrono::nanoseconds cache, bool downloadLog);

    const std::string host;
    const int port;
    const bool downloadLog;

    std::string password() const;
    // A new password also ends the API 2 token, which was derived from the old one.
    void setPassword(std::string password);
    Endpoint api2() const;
    Endpoint api3() const;
    std::chrono::nanoseconds cacheLifetime() const;
    void retime(std::chrono::nanoseconds request, std::chrono::nanoseconds cache);

    std::optional<ApiGeneration> generation() const;
    void learn(ApiGeneration generation);

    // The API 2 token while it is young enough, and its renewal.
    std::optional<crypto::Api2Keys> token(std::chrono::steady_clock::time_point now) const;
    void keepToken(crypto::Api2Keys keys, std::chrono::steady_clock::time_point at);
    void forgetToken();
    common::AsyncMutex tokenFetch;

    // The system log of the last download (or its failure) while it is young enough.
    std::optional<common::Result<std::string>> cachedLog(
        std::chrono::steady_clock::time_point now) const;
    void keepLog(common::Result<std::string> log, std::chrono::steady_clock::time_point at);
    common::AsyncMutex logFetch;

  private:
    mutable std::mutex mutex_;
    std::string password_;
    std::chrono::nanoseconds timeoutRequest_;
    std::chrono::nanoseconds timeoutCache_;
    std::optional<ApiGeneration> generation_;
    std::optional<crypto::Api2Keys> token_;
    std::chrono::steady_clock::time_point tokenAt_;
    std::optional<common::Result<std::string>> log_;
    std::chrono::steady_clock::time_point logAt_;
};

// The reads of one operation: through `memo` (a collection scope's) when there is one.
struct Reader {
    Shared& shared;
    ReplyMemo* memo = nullptr;

    // A 4028 request {"command": command, ...parameters}, decoded.
    interfaces::Task<SharedReply> api2(std::string command, Json parameters = nullptr) const;
    // A 4433 request {"cmd": command[, "param": param]}, decoded.
    interfaces::Task<SharedReply> api3(std::string command, Json param = nullptr) const;
    // The API the miner speaks, learnt once from get_version.
    interfaces::Task<ApiGeneration> generation() const;
};

// A write's outcome: the answer, or nothing when the miner dropped the connection without one
// (a reboot). The answer's STATUS / code is not judged here.
struct Exchanged {
    bool dropped = false;
    Json reply;
};

// What came back, with `read` turning the answer's bytes into its JSON.
using AnswerReader = std::function<common::Result<Json>(const std::string&)>;
common::Result<Exchanged> exchangedFrom(const common::Result<Answer>& answer,
                                        const AnswerReader& read);

// API 2: {"cmd": command, ...parameters, "token": sign}, sealed, sent; the answer opened. A
// token the miner calls stale (code 135) is renewed and the command sent once more.
interfaces::Task<Exchanged> api2Send(Shared& shared, std::string command, Json parameters);
// API 3: {"cmd", "param", "ts", "account", "token"}; `sealParam` encrypts the parameter (pools,
// password).
interfaces::Task<Exchanged> api3Send(Shared& shared, std::string command, Json param,
                                     bool sealParam);

// A write's outcome judged by the envelope's reader (`api2Message`, `api3Message`): a refusal
// fails with the firmware's own text; a dropped connection counts as done only where
// `droppedIsDone`.
using EnvelopeReader = common::Result<Json> (*)(const Json&);
common::Status judged(const common::Result<Exchanged>& sent, EnvelopeReader message,
                      bool droppedIsDone);
// A password check's outcome: the answer accepted is true; a refusal with one of `wrongPassword`
// codes is false; anything else is an error.
using CodeReader = std::optional<std::int64_t> (*)(const Json&);
common::Result<bool> checked(const common::Result<Exchanged>& sent, EnvelopeReader message,
                             CodeReader code, std::initializer_list<std::int64_t> wrongPassword);

// The writes, judged.
interfaces::StatusTask api2Write(Shared& shared, std::string command, Json parameters,
                                 bool droppedIsDone = false);
interfaces::StatusTask api3Write(Shared& shared, std::string command, Json param,
                                 bool sealParam = false, bool droppedIsDone = false);

// The lightest authenticated exchange of each API: true when the miner takes the password.
interfaces::Task<bool> api2CheckPassword(Shared& shared);
interfaces::Task<bool> api3CheckPassword(Shared& shared);

// The last kilobytes of the system log in API 3's log download, at most once per cache
// lifetime.
interfaces::Task<std::string> api3SystemLog(Shared& shared);

// Logs a reading's warnings with the miner's address.
void logWarnings(const Shared& shared, const std::vector<std::string>& warnings);

}  // namespace whatsminer
