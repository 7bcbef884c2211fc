#pragma once

// `Cgminer`: the one driver record behind every miner that answers the cgminer-style API on
// TCP 4028, whatever its firmware family (families.h). `NewCGMiner` identifies the family and
// fills the function table; every `Miner` operation forwards to its slot.
//
// Shared state: the table is read-only once `NewCGMiner` returns. `password`, the bearer token,
// the Digest session and the response cache sit behind a short lock that is never held across
// I/O; the LED flag is atomic. Every miner-API exchange has its own connection. Each family
// keeps what else it needs (its transports, its session and locks) in a state of its own that
// the record carries (`familyState`).
//
// A state collection reads through `collectionScope()`: a thin reader over the record that shares
// all of that state (and the HTTP client with its cookies) and carries a memo of its own, through
// which its transports fetch each source once; its bindings forward to the record's. Commands,
// writes and the credential check run on the record itself and never see a memo.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "device/cgminer/family.h"
#include "device/cgminer/function_table.h"
#include "device/cgminer/read_memo.h"
#include "device/interfaces/miner.h"
#include "platform/http/client.h"
#include "platform/http/digest_session.h"

namespace cgminer {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Each exchange of a digest-authenticated web request is bounded by this, not by the request
// time-out.
inline constexpr std::chrono::nanoseconds kWebExchangeLimit = 30s;

struct CacheEntry {
    std::chrono::steady_clock::time_point ExpiredTime;
    std::string responseText;
};

// What a record and its collection scopes share.
struct SharedState {
    mutable std::mutex mutex;
    std::string password;
    std::string bearerToken;
    std::map<std::string, CacheEntry> cacheQuery;
    std::atomic<bool> ledStatus{false};
    // The miner web server's last Digest challenge, so that a page costs one request.
    http::DigestSession digest;
    // What detection read, for the first scope after construction (taken once).
    std::shared_ptr<ReadMemo> detectionReplies;
    // Whether the miner API takes the table's joined readings: unknown until the first try.
    enum class Joined { Untried, Taken, Refused };
    std::atomic<Joined> joined{Joined::Untried};
    // Collections in a row whose joined command got no answer while one command alone did.
    std::atomic<int> joinedUnanswered{0};
};

// Held by `std::shared_ptr` (`newRecord`): work that outlives its caller, such as a static
// address change still waiting for its answer, keeps the record alive. Scopes are held the same
// way.
class Cgminer final : public interfaces::Miner, public std::enable_shared_from_this<Cgminer> {
  public:
    using ApiSender = std::function<interfaces::Task<Json>(std::string command, Json parameters)>;
    // One miner-API exchange: the reply's text as the miner sent it.
    using ApiTextSender =
        std::function<interfaces::Task<std::string>(std::string command, Json parameters)>;
    using WebSender = std::function<interfaces::Task<std::string>(std::string path,
                                                                  std::string method, Json body)>;
    using RestReader = std::function<interfaces::Task<Json>(std::string path)>;
    using RestWriter = std::function<interfaces::Task<Json>(std::string path, Json body)>;
    using RestTextReader = std::function<interfaces::Task<std::string>(std::string path)>;

    Cgminer(asio::any_io_executor executor, std::string host, int port, std::string username,
            std::string password, std::chrono::nanoseconds timeoutRequest,
            std::chrono::nanoseconds timeoutCache);
    // Scopes are made by collectionScope() and readScope(); their bindings refer to themselves,
    // so neither a record nor a scope is copied.
    Cgminer(const Cgminer&) = delete;
    Cgminer& operator=(const Cgminer&) = delete;

    // Only the record makes scopes (the constructor is public for std::make_shared).
    class ScopeKey {
        friend class Cgminer;
        ScopeKey() = default;
    };
    Cgminer(ScopeKey, const Cgminer& record, std::shared_ptr<ReadMemo> memo);

    const std::string host;
    const int port;
    const std::string username;
    // Changed only by retime(), while nothing runs on the record.
    std::chrono::nanoseconds timeoutRequest;
    std::chrono::nanoseconds timeoutCache;
    const asio::any_io_executor executor;
    // Cookie-keeping client bounded by the request time-out (the families' web APIs and logs).
    // Digest requests go through it without its cookies, reusing the connections the web server
    // keeps alive.
    const std::shared_ptr<http::Client> client;
    // Limit of each digest web exchange; tests shorten it.
    std::chrono::nanoseconds webExchangeLimit = kWebExchangeLimit;

    // The transports every family may use, bound by `newRecord` to the record's own
    // implementations (transports.h): the miner API and the digest-authenticated web pages.
    // Every miner-API exchange goes through `sendApiCommand` (the reply's text);
    // `sendReadCGminerCommand` decodes its reply.
    ApiTextSender sendApiCommand;
    ApiSender sendReadCGminerCommand;
    WebSender sendFactoryWriteCommand;

    std::string password() const;
    void setPassword(std::string password);
    std::string bearerToken() const;
    void setBearerToken(std::string token);
    bool ledStatus() const { return shared_->ledStatus.load(); }
    void setLedStatus(bool on) { shared_->ledStatus.store(on); }
    http::DigestSession& digestSession() const { return shared_->digest; }

    // What `family` keeps on this record (on a scope: what the scope made of the record's); null
    // for a family that keeps nothing.
    FamilyState* familyState(const Family& family) const;

    // A miner-API reading as one parsed reply: on a scope the reply its other readings share
    // (fetched once through `sendApiCommand`'s binding, decoded by decodeApiReply), on the record
    // a fresh one. Its results and errors are those of `sendReadCGminerCommand`; the first as a
    // tree of its own arena, the second as the nlohmann tree of the same reply.
    interfaces::Task<SharedReply> readApiReply(std::string command, Json parameters);
    interfaces::Task<SharedJson> readCGminerCommand(std::string command, Json parameters);
    // `body` (the answer of GET `path`) as a JSON object, parsed once per scope; the error is the
    // parser's.
    common::Result<SharedJson> webObject(const std::string& path, const std::string& body);

    // Answers a cached body younger than `timeoutCache`, else fetches and stores a success.
    interfaces::Task<std::string> cachedQuery(std::string key,
                                              std::function<interfaces::Task<std::string>()> fetch);

    const FunctionTable& table() const { return table_; }
    void setTable(FunctionTable table) { table_ = table; }

    // A reader for one collection: the record's operations, with every source fetched once
    // (read_memo.h). Only reads go through the memo; a write on it passes straight through.
    // The first scope after construction starts with the replies detection read, so that
    // identifying a miner right after building its driver asks the miner nothing twice.
    std::shared_ptr<interfaces::Miner> collectionScope() override;
    // The scope's memo; null on the record itself.
    const std::shared_ptr<ReadMemo>& memo() const { return memo_; }
    // A scope with a fresh memo (detection's probes run on one; the table stays the record's).
    std::shared_ptr<Cgminer> readScope() const;
    // Hands what a detection scope read to the next collectionScope().
    void keepDetectionReplies(std::shared_ptr<ReadMemo> replies);
    void retime(std::chrono::nanoseconds request, std::chrono::nanoseconds cache) override;
    // The name of the family that claimed the miner (its folder's: "stock", "vnish", ...), for
    // the operator's eyes; set by detection with the table.
    std::string family() const override { return std::string(family_); }
    void setFamily(std::string_view family) { family_ = family; }

    interfaces::StatusTask ChangeMinerConfig(interfaces::ControlRequest request) override;
    interfaces::StatusTask ChangeNetworkConfig(interfaces::ControlRequest request) override;
    interfaces::StatusTask ChangeOverclock(interfaces::ControlRequest request) override;
    interfaces::StatusTask ChangePassword(interfaces::ControlRequest request) override;
    interfaces::Task<bool> CheckPassword() override;
    interfaces::Task<bool> GetCMGStatus() override;
    interfaces::Task<std::optional<interfaces::BoardReport>> GetBoardReport() override;
    interfaces::Task<std::vector<interfaces::Chain>> GetChains() override;
    interfaces::Task<interfaces::ChipTable> GetChips() override;
    interfaces::Task<interfaces::ChipTable> GetChipsTemp() override;
    interfaces::Task<bool> GetCooling() override;
    interfaces::Task<std::string> GetDeviceType() override;
    interfaces::Task<std::optional<std::vector<std::string>>> GetErrorCodes() override;
    interfaces::Task<std::vector<std::int64_t>> GetFans() override;
    interfaces::Task<std::string> GetFirmwareVersion() override;
    interfaces::Task<std::string> GetKernelLog() override;
    interfaces::Task<bool> GetLedInfo() override;
    interfaces::Task<std::string> GetMacAddress() override;
    interfaces::Task<interfaces::NetworkConfig> GetNetworkStats() override;
    interfaces::Task<interfaces::Table> GetPSUInfo() override;
    interfaces::Task<std::string> GetProfileOverclocking() override;
    interfaces::Task<std::string> GetSystemLog() override;
    interfaces::Task<std::string> GetUptime() override;
    interfaces::StatusTask LedOff() override;
    interfaces::StatusTask LedOn() override;
    interfaces::Task<std::vector<interfaces::Pool>> Pools() override;
    interfaces::StatusTask RebootDevice() override;
    interfaces::StatusTask RebootMiner() override;
    interfaces::StatusTask StartMining() override;
    interfaces::StatusTask StopMining() override;
    interfaces::StatusTask ToggleLed() override;

  private:
    std::shared_ptr<Cgminer> scopeWith(std::shared_ptr<ReadMemo> memo, bool joins = false) const;
    // Joined readings (joined_readings.cpp). On a collection scope whose table has joined
    // readings, for one of them: fetches the ones not read yet as one command, once per scope
    // and while the firmware may take it, and answers each from the joined reply. A refusal (an
    // error reply, another shape) is remembered for the record. When the joined command got no
    // answer at all, answers the readings it asked for, for afterUnansweredJoin to settle once
    // the asking reading went alone.
    asio::awaitable<std::vector<std::string>> readJoined(std::string command);
    void afterUnansweredJoin(const std::vector<std::string>& unanswered,
                             const common::Result<SharedReply>& answer);
    // From now on the record's collections send one command per connection.
    void refuseJoined(const std::string& why);

    FunctionTable table_;
    std::string_view family_;
    std::shared_ptr<SharedState> shared_;
    std::shared_ptr<ReadMemo> memo_;
    // On a scope: the record whose bindings it forwards to, and (when the record is held by a
    // shared_ptr) the hold that keeps it alive as long as the scope.
    const Cgminer* record_ = nullptr;
    std::shared_ptr<const Cgminer> recordHold_;
    bool joinsReadings_ = false;  // a collection scope: may join the table's readings
    // Each family's state; declared last, so that a scope's go before its hold on the record.
    std::vector<std::pair<const Family*, std::unique_ptr<FamilyState>>> familyStates_;
};

// The record with its transports bound, each family's state attached and the fallback family's
// column in its table, before detection.
std::shared_ptr<Cgminer> newRecord(asio::any_io_executor executor, std::string host, int port,
                                   std::string username, std::string password,
                                   std::chrono::nanoseconds timeoutRequest,
                                   std::chrono::nanoseconds timeoutCache);

// Builds the record and runs the firmware detection; never fails (an unidentified miner's
// device type fails with "device type cannot be determined").
asio::awaitable<std::shared_ptr<Cgminer>> NewCGMiner(std::string host, int port,
                                                     std::string username, std::string password,
                                                     std::chrono::nanoseconds timeoutRequest,
                                                     std::chrono::nanoseconds timeoutCache);

// Fills the function table by probing the miner with each family of the list in turn.
asio::awaitable<void> setupFuncsByDeviceType(Cgminer& miner);

}  // namespace cgminer
