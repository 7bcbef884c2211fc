#pragma once

// Braiins OS 25.07 and later: the REST API at http://host/api/v1/, behind a token login.
//
// Detection (braiins_rest_family.cpp) asks the miner's public GraphQL for its release and
// picks the REST column for 25.07 and later. The token goes back as the "Authorization" header,
// as it is. The first REST operation logs in; a 401 answers a token the miner no longer knows:
// the operation logs in again (unless another one has done so meanwhile) and is repeated once.
// Logins run one at a time, and operations that waited for one share its outcome. On a scope,
// every GET is fetched once (read_memo.h).
//
// What the REST API does not offer (the logs, a restart of mining, network settings, tuning
// other than a power target) stays on GraphQL when the miner answers GraphQL, else fails with a
// text that says so.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "common/async_mutex.h"
#include "device/cgminer/braiins/braiins.h"
#include "device/cgminer/cgminer.h"

namespace cgminer {

// The REST session of one record, shared with its scopes.
struct BraiinsRestState {
    common::AsyncMutex loginLock;
    std::atomic<std::uint64_t> logins{0};           // finished login attempts
    std::optional<common::Error> lastLoginFailure;  // of the last attempt; under `loginLock`

    std::string token() const;
    void setToken(std::string token);
    // Detection found neither API answering: what the miner said.
    std::optional<common::Error> unanswered() const;
    void setUnanswered(common::Error error);

  private:
    mutable std::mutex mutex_;
    std::string token_;
    std::optional<common::Error> unanswered_;
};

BraiinsRestState& braiinsRestState(const Cgminer& miner);

// An answer of the REST API: its status, its body, and the body read as JSON (null when it is
// not JSON).
struct RestAnswer {
    long status = 0;
    std::string body;
    Json json;
};

// One exchange without a token (the login, detection's probe).
interfaces::Task<RestAnswer> braiinsRestExchange(Cgminer& miner, std::string method,
                                                 std::string path, std::optional<Json> body,
                                                 std::string token);
// `path` relative to /api/v1/.
std::string braiinsRestUrl(const Cgminer& miner, std::string_view path);

// A login with `password`, under the login lock: the token is kept on success. The error is
// the firmware's refusal.
interfaces::StatusTask braiinsRestAuthentication(Cgminer& miner, std::string password);
// An operation on the REST API after any login it needs; a successful answer's JSON (null for
// an empty body), else the firmware's words for the refusal. GETs are remembered on a scope.
interfaces::Task<SharedJson> braiinsRestGet(Cgminer& miner, std::string path);
interfaces::Task<Json> braiinsRestPut(Cgminer& miner, std::string path, std::optional<Json> body);
interfaces::Task<Json> braiinsRestPost(Cgminer& miner, std::string path, std::optional<Json> body);
// Forgets the token: the next operation logs in (after a reboot or a password change).
void braiinsRestForgetToken(Cgminer& miner);

// The column for a miner that serves the REST API; `answersGraphql` keeps on GraphQL what REST
// does not offer.
FunctionTable braiinsRestColumn(bool answersGraphql);
// The GraphQL column for a miner that answered neither API: its model read fails with what the
// miner said at detection.
FunctionTable braiinsUnansweredColumn();

// Reads.
interfaces::Task<std::string> braiinsRestGetDeviceType(Cgminer& miner);
interfaces::Task<std::string> braiinsRestGetDeviceTypeOrGraphql(Cgminer& miner);
interfaces::Task<std::string> braiinsRestGetMacAddress(Cgminer& miner);
interfaces::Task<std::string> braiinsRestGetUptime(Cgminer& miner);
interfaces::Task<std::vector<interfaces::Chain>> braiinsRestGetChains(Cgminer& miner);
interfaces::Task<interfaces::ChipTable> braiinsRestGetChips(Cgminer& miner);
interfaces::Task<interfaces::ChipTable> braiinsRestGetChipsTemp(Cgminer& miner);
interfaces::Task<std::vector<std::int64_t>> braiinsRestGetFans(Cgminer& miner);
interfaces::Task<bool> braiinsRestGetCooling(Cgminer& miner);
interfaces::Task<std::vector<interfaces::Pool>> braiinsRestPools(Cgminer& miner);
interfaces::Task<interfaces::NetworkConfig> braiinsRestGetNetworkStats(Cgminer& miner);
interfaces::Task<std::optional<std::vector<std::string>>> braiinsRestGetErrorCodes(Cgminer& miner);
interfaces::Task<bool> braiinsRestGetLedInfo(Cgminer& miner);
interfaces::Task<std::string> braiinsRestGetProfileOverclocking(Cgminer& miner);
interfaces::Task<bool> braiinsRestCheckPassword(Cgminer& miner);

// Commands.
interfaces::StatusTask braiinsRestLedOn(Cgminer& miner);
interfaces::StatusTask braiinsRestLedOff(Cgminer& miner);
interfaces::StatusTask braiinsRestRebootDevice(Cgminer& miner);
// Mining stops and starts as the REST API's pause and resume.
interfaces::StatusTask braiinsRestStopMining(Cgminer& miner);
interfaces::StatusTask braiinsRestStartMining(Cgminer& miner);
// "new"; on success the record's password is the new one and the driver logs in with it.
interfaces::StatusTask braiinsRestChangePassword(Cgminer& miner,
                                                 interfaces::ControlRequest request);
// "pools" [{url, user, pass}]: one batch replaces the pool groups with one group of these.
interfaces::StatusTask braiinsRestChangeMinerConfig(Cgminer& miner,
                                                    interfaces::ControlRequest request);
// "power_target" over REST; the other tuning commands on GraphQL (`answersGraphql`) or refused.
interfaces::StatusTask braiinsRestChangeOverclock(Cgminer& miner,
                                                  interfaces::ControlRequest request);
interfaces::StatusTask braiinsRestOnlyChangeOverclock(Cgminer& miner,
                                                      interfaces::ControlRequest request);

}  // namespace cgminer
