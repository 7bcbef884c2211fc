#pragma once

// LuxOS (LUXminer): reads over the miner API ("version", "stats", "power", "voltageget",
// "config", "fans", "profiles"), the log file from the miner's HTTP service on port 8080, and
// the commands that change the miner, each inside a LuxOS login of its own.
//
// Writes of one record run one at a time (`luxorWriteLock`): LuxOS keeps a single login, and a
// second one would end the first through "kill". A command the miner answers with STATUS "E" or
// "F" fails with the answer's "Msg".

#include "common/async_mutex.h"
#include "device/cgminer/cgminer.h"
#include "device/cgminer/families.h"

namespace cgminer {

// What LuxOS adds to a record (luxos_family.cpp): a command inside a login of its own (logon,
// command, logoff), the log file from the miner's port 8080 (by file name) through the answer
// cache, and the lock its writes take turns on. On a scope the log goes through its memo; the
// command and the lock are the record's.
struct LuxosState final : FamilyState {
    Cgminer::ApiSender sendLuxorWritableCommand;
    Cgminer::RestTextReader luxorLogQuery;
    std::shared_ptr<common::AsyncMutex> writeLock = std::make_shared<common::AsyncMutex>();

    std::unique_ptr<FamilyState> forScope(Cgminer& scope) const override;
};
LuxosState& luxosState(const Cgminer& miner);
// LuxOS holds one login at a time: the writes of one record take turns, so that one command's
// "kill" never ends another's login.
common::AsyncMutex& luxorWriteLock(const Cgminer& miner);

// Detection: true when the first "VERSION" element has the text member "LUXminer".
interfaces::Task<bool> luxorIsTypeFirmware(Cgminer& miner);
FunctionTable luxorColumn();

// The log the LuxOS log reads download.
inline constexpr auto kLuxorLogFile = "current/luxminer.log";

// Logs on, sends `command` with the SessionID put in front of its "parameter", logs off.
// Bound to the record's `sendLuxorWritableCommand`.
interfaces::Task<Json> luxorWritableCommand(Cgminer& miner, std::string command, Json parameters);
// GET http://host:8080/log/download?file=<file>; a success is cached for `timeoutCache`, a
// failure or an answer other than 2xx is not. Bound to the record's `luxorLogQuery`.
interfaces::Task<std::string> luxorDownloadLogs(Cgminer& miner, std::string file);

interfaces::Task<std::string> luxorGetFirmwareVersion(Cgminer& miner);
interfaces::Task<std::vector<interfaces::Chain>> luxorGetChains(Cgminer& miner);
interfaces::Task<interfaces::NetworkConfig> luxorGetNetworkStats(Cgminer& miner);
interfaces::Task<std::string> luxorGetMacAddress(Cgminer& miner);
interfaces::Task<bool> luxorGetCooling(Cgminer& miner);
interfaces::Task<std::vector<std::int64_t>> luxorGetFans(Cgminer& miner);
interfaces::Task<std::string> luxorGetKernelLog(Cgminer& miner);
interfaces::Task<std::string> luxorGetSystemLog(Cgminer& miner);
// {"luxor":{"profile_data":<the whole "profiles" answer>}}
interfaces::Task<std::string> luxorGetProfileOverclocking(Cgminer& miner);

interfaces::StatusTask luxorRebootDevice(Cgminer& miner);
interfaces::StatusTask luxorStartMining(Cgminer& miner);
interfaces::StatusTask luxorStopMining(Cgminer& miner);
interfaces::StatusTask luxorRebootMiner(Cgminer& miner);
// The LED flag follows only a command the miner accepted.
interfaces::StatusTask luxorToggleLed(Cgminer& miner);
interfaces::StatusTask luxorLedOn(Cgminer& miner);
interfaces::StatusTask luxorLedOff(Cgminer& miner);

// The first three of "pools" ({url, user, pass}) replace every pool the miner lists.
interfaces::StatusTask luxorChangeMinerConfig(Cgminer& miner, interfaces::ControlRequest request);
// "protocol" "static" (ip, mask, gateway, dnsservers; the miner's own hostname is kept) or
// "dhcp".
interfaces::StatusTask luxorChangeNetworkConfig(Cgminer& miner, interfaces::ControlRequest request);
// "command": set_profile, set_new_profile, set_new_profile_freq, removal_profile.
interfaces::StatusTask luxorChangeOverclock(Cgminer& miner, interfaces::ControlRequest request);

}  // namespace cgminer
