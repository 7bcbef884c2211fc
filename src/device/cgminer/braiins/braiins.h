#pragma once

// Braiins OS: a few reads over the miner API ("version", "fans", "summary", "tunerstatus") and
// everything else over the GraphQL API at http://host/graphql, behind a login.
//
// Login: the first GraphQL operation logs in (the session's end starts in the past); a login
// lasts 30 minutes; an expired one is renewed with a fresh context and an empty cookie store.
// "Unauthorized access" gets one re-login and one more try. Logins run one at a time under the
// record's async lock, and operations that waited for a login share its outcome. Reboot, stop,
// restart and an answered password change close the login: its context is cancelled (operations
// fail at once) and it ends 20 seconds later, when the next operation logs in afresh.
//
// Reads return the error of a failed query, so that the collection's fallbacks apply. Commands
// fail with the message of any error the miner answers.

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

#include "common/async_mutex.h"
#include "device/cgminer/braiins/graphql_answer.h"
#include "device/cgminer/cgminer.h"
#include "device/cgminer/families.h"
#include "device/cgminer/reply_values.h"

namespace cgminer {

using namespace std::chrono_literals;

inline constexpr std::chrono::nanoseconds kBraiinsLoginLifetime = 30min;
inline constexpr std::chrono::nanoseconds kBraiinsCloseGrace = 20s;
// How long a static address change waits for the miner's answer before it counts as done.
inline constexpr std::chrono::nanoseconds kBraiinsStaticIpWait = 2s;

// The context the GraphQL operations of one login run in. Closing the login cancels it, and
// every operation in it then fails at once.
class SessionContext {
  public:
    void cancel() { cancelled_.store(true); }
    bool cancelled() const { return cancelled_.load(); }

  private:
    std::atomic<bool> cancelled_{false};
};

// Logins run one at a time; operations that waited for a login share its outcome instead of
// logging in again each.
struct LoginGate {
    common::AsyncMutex lock;
    std::atomic<std::uint64_t> attempts{0};    // finished login attempts
    std::optional<common::Error> lastFailure;  // of the last attempt; read and written under `lock`
};

// The login of a record, shared by its scopes: its end and its context sit behind a short lock
// never held across I/O; logins take the gate.
class BraiinsSession {
  public:
    // True when the login has to be renewed (at first: its end lies in the past).
    bool isExpired() const;
    void setExpires(std::chrono::system_clock::time_point expires);
    std::shared_ptr<SessionContext> sessionContext() const;
    // Installs a fresh context (the old one is left as it is) and returns it.
    std::shared_ptr<SessionContext> renewSessionContext();
    // Cancels the current context and moves the login's end to now + `grace`.
    void closeSession(std::chrono::nanoseconds grace);

    LoginGate login;

  private:
    mutable std::mutex mutex_;
    std::chrono::system_clock::time_point expires_ = std::chrono::system_clock::now() - 60s;
    std::shared_ptr<SessionContext> context_ = std::make_shared<SessionContext>();
};

struct BraiinsRestState;

// What Braiins OS adds to a record (braiins_family.cpp): `braiinsQuery` and `braiinsMutation`
// (a GraphQL document, and its variables, posted after any login it needs; they answer "data"),
// the GraphQL login and the REST session (braiins_rest.h). On a scope the queries go through its
// memo; mutations, the login and the REST session are the record's.
struct BraiinsState final : FamilyState {
    using GraphqlQuery = std::function<interfaces::Task<Json>(std::string document)>;
    using GraphqlMutation = std::function<interfaces::Task<Json>(std::string document,
                                                                 nlohmann::ordered_json variables)>;

    GraphqlQuery braiinsQuery;
    GraphqlMutation braiinsMutation;
    std::shared_ptr<BraiinsSession> session = std::make_shared<BraiinsSession>();
    std::shared_ptr<BraiinsRestState> rest;

    std::unique_ptr<FamilyState> forScope(Cgminer& scope) const override;
};
BraiinsState& braiinsState(const Cgminer& miner);
BraiinsSession& braiinsSession(const Cgminer& miner);

// Detection: true when the first "VERSION" element has the text member "BOSer".
interfaces::Task<bool> braiinsIsTypeFirmware(Cgminer& miner);
// The GraphQL column.
FunctionTable braiinsColumn();
// The column for the API the miner serves: REST from 25.07 on, GraphQL before
// (braiins_rest_family.cpp).
asio::awaitable<FunctionTable> braiinsColumnFor(Cgminer& miner);

// Transport: one POST of `operation` in `context` through the record's cookie client. A
// cancelled context fails at once (and an answer that comes back after the cancel is dropped).
asio::awaitable<graphql::Answer> postGraphql(Cgminer& miner,
                                             std::shared_ptr<SessionContext> context,
                                             graphql::Operation operation);

// The record's `braiinsQuery` and `braiinsMutation`: log in when the login has expired, run
// the operation, re-login once on "Unauthorized access".
interfaces::Task<Json> braiinsGraphQLQuery(Cgminer& miner, std::string document);
interfaces::Task<Json> braiinsGraphQLMutation(Cgminer& miner, std::string document,
                                              nlohmann::ordered_json variables);

// A login with the record's password (under the login lock).
interfaces::StatusTask braiinsAuthentication(Cgminer& miner);
// A login with `password` (a password just set on the miner), under the login lock.
interfaces::StatusTask braiinsAuthenticationWith(Cgminer& miner, std::string password);
// Cancels the login's context and ends it 20 seconds from now.
void braiinsCloseLogin(Cgminer& miner);

// Reads.
interfaces::Task<std::string> braiinsGetFirmwareVersion(Cgminer& miner);
interfaces::Task<std::string> braiinsGetDeviceType(Cgminer& miner);
interfaces::Task<std::vector<interfaces::Chain>> braiinsGetChains(Cgminer& miner);
interfaces::Task<interfaces::NetworkConfig> braiinsGetNetworkStats(Cgminer& miner);
interfaces::Task<std::string> braiinsGetMacAddress(Cgminer& miner);
interfaces::Task<std::string> braiinsGetKernelLog(Cgminer& miner);
interfaces::Task<std::string> braiinsGetSystemLog(Cgminer& miner);
interfaces::Task<std::optional<std::vector<std::string>>> braiinsGetErrorCodes(Cgminer& miner);
interfaces::Task<std::vector<std::int64_t>> braiinsGetFans(Cgminer& miner);
interfaces::Task<std::string> braiinsGetUptime(Cgminer& miner);
interfaces::Task<bool> braiinsGetCooling(Cgminer& miner);
interfaces::Task<bool> braiinsGetLedInfo(Cgminer& miner);
interfaces::Task<std::string> braiinsGetProfileOverclocking(Cgminer& miner);
interfaces::Task<bool> braiinsCheckPassword(Cgminer& miner);

// Commands.
interfaces::StatusTask braiinsRebootDevice(Cgminer& miner);
interfaces::StatusTask braiinsStartMining(Cgminer& miner);
interfaces::StatusTask braiinsStopMining(Cgminer& miner);
interfaces::StatusTask braiinsRebootMiner(Cgminer& miner);
interfaces::StatusTask braiinsLedOn(Cgminer& miner);
interfaces::StatusTask braiinsLedOff(Cgminer& miner);
// "new"; on success the record's password is the new one.
interfaces::StatusTask braiinsChangePassword(Cgminer& miner, interfaces::ControlRequest request);
// "pools" [{url, user, pass}]: the new pools are added to group "0" before the old ones go.
interfaces::StatusTask braiinsChangeMinerConfig(Cgminer& miner, interfaces::ControlRequest request);
// "protocol" "static" (ip, gateway, mask, dnsservers) or "dhcp".
interfaces::StatusTask braiinsChangeNetworkConfig(Cgminer& miner,
                                                  interfaces::ControlRequest request);
// "command" and "data": time_on/off, power_target, hashrate_target, performance_scaling_*.
interfaces::StatusTask braiinsChangeOverclock(Cgminer& miner, interfaces::ControlRequest request);

}  // namespace cgminer
