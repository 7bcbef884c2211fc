#pragma once

// The VNish family: miners driven through the firmware's REST API under http://host/api/v1/.
//
// Every protected request carries the record's bearer token; a 401 that asks for it is met by
// one unlock with the record's password and one resend with the new token (a 401 that challenges
// for another scheme, such as a stock Antminer's Digest, gets no password). Reads fetch one page
// each through the family's transports on the record (`VnishState`: `vnishGetReadQuery`,
// `vnishGetReadQueryMas`, `vnishGetReadLogs`) and decode one member of it (vnish_decoders.h).
//
// Writes succeed by the HTTP status: any 2xx (an empty body included) is success; any other
// status fails with the firmware's {"err": ...} text, or with the status when it gives none. A
// settings change whose answer says that the mining program must restart or the miner reboot is
// followed by that restart or reboot, and fails if it cannot be done.

#include "device/cgminer/cgminer.h"
#include "device/cgminer/families.h"
#include "device/cgminer/vnish/vnish_decoders.h"

namespace cgminer {

// The REST transports VNish adds to a record (vnish_family.cpp), bound to the record's own
// implementations below; on a scope the readers go through its memo.
struct VnishState final : FamilyState {
    Cgminer::RestReader vnishGetReadQuery;     // object answers
    Cgminer::RestReader vnishGetReadQueryMas;  // any JSON answer
    Cgminer::RestWriter vnishPostWriteQuery;
    Cgminer::RestTextReader vnishGetReadLogs;  // log texts, fetched without a token

    std::unique_ptr<FamilyState> forScope(Cgminer& scope) const override;
};
VnishState& vnishState(const Cgminer& miner);

// Detection: true when /api/v1/info names the model.
interfaces::Task<bool> vnishIsTypeFirmware(Cgminer& miner);
FunctionTable vnishColumn();

// The transports' implementations (vnish_rest.cpp).
interfaces::StatusTask vnishUpdateBearerToken(Cgminer& miner);
interfaces::Task<std::string> vnishGet(Cgminer& miner, std::string path);
interfaces::Task<Json> vnishGetQueryInterface(Cgminer& miner, std::string path);
interfaces::Task<Json> vnishGetQuery(Cgminer& miner, std::string path);
// The body of the answer whatever its status; no token is sent.
interfaces::Task<std::string> vnishGetLogs(Cgminer& miner, std::string path);
// The answer's object ({} for an empty or non-object body) on a 2xx status.
interfaces::Task<Json> vnishPostQuery(Cgminer& miner, std::string path, Json body);

// Reads (vnish_reads.cpp).
interfaces::Task<std::string> vnishGetDeviceType(Cgminer& miner);
interfaces::Task<std::string> vnishGetFirmwareVersion(Cgminer& miner);
interfaces::Task<std::string> vnishGetMacAddress(Cgminer& miner);
// Time since boot ("system" -> "uptime" of the information page).
interfaces::Task<std::string> vnishGetUptime(Cgminer& miner);
interfaces::Task<std::vector<interfaces::Chain>> vnishGetChains(Cgminer& miner);
interfaces::Task<std::vector<std::int64_t>> vnishGetFans(Cgminer& miner);
interfaces::Task<bool> vnishGetCooling(Cgminer& miner);
interfaces::Task<bool> vnishGetCMGStatus(Cgminer& miner);
interfaces::Task<std::vector<interfaces::Pool>> vnishPools(Cgminer& miner);
interfaces::Task<bool> vnishGetLedInfo(Cgminer& miner);
interfaces::Task<interfaces::NetworkConfig> vnishGetNetworkStats(Cgminer& miner);
interfaces::Task<interfaces::ChipTable> vnishGetChips(Cgminer& miner);
interfaces::Task<interfaces::ChipTable> vnishGetChipsTemp(Cgminer& miner);
// {"vnish":{"profile_data": <the autotune presets answer>}}
interfaces::Task<std::string> vnishGetProfileOverclocking(Cgminer& miner);
interfaces::Task<std::string> vnishGetKernelLog(Cgminer& miner);
interfaces::Task<std::string> vnishGetSystemLog(Cgminer& miner);

// Commands without parameters (vnish_commands.cpp).
interfaces::StatusTask vnishRebootDevice(Cgminer& miner);
interfaces::StatusTask vnishStartMining(Cgminer& miner);
interfaces::StatusTask vnishStopMining(Cgminer& miner);
interfaces::StatusTask vnishRebootMiner(Cgminer& miner);
interfaces::StatusTask vnishToggleLed(Cgminer& miner);
interfaces::StatusTask vnishLedOn(Cgminer& miner);
interfaces::StatusTask vnishLedOff(Cgminer& miner);
// An unlock with the record's password: true when it gives a token, else "invalid password".
interfaces::Task<bool> vnishCheckPassword(Cgminer& miner);

// Settings changes (vnish_settings_write.cpp, vnish_network.cpp, vnish_tuning.cpp).
// Posts one change to /api/v1/settings and performs the restart or reboot its answer asks for;
// answers whether it did either.
interfaces::Task<bool> vnishSaveSettings(Cgminer& miner, std::string operation, Json body);
// The restart or reboot a saved change waits for, through the record's slots; answers whether
// one was needed. A failure names `operation` and what the change waits for.
interfaces::Task<bool> vnishApplySaved(Cgminer& miner, const std::string& operation,
                                       vnish::SaveOutcome outcome);
// "current" and "new"; the record's password (and token) change once the miner took it.
interfaces::StatusTask vnishChangePassword(Cgminer& miner, interfaces::ControlRequest request);
// The first three of "pools" ({url, user, pass}, each a text).
interfaces::StatusTask vnishChangeMinerConfig(Cgminer& miner, interfaces::ControlRequest request);
// "protocol" "static" or "dhcp" with "ip", "mask", "gateway", "dnsservers"; the host name stays
// the miner's own. A static change unanswered after 2 s counts as done.
interfaces::StatusTask vnishChangeNetworkConfig(Cgminer& miner, interfaces::ControlRequest request);
// "command": set_profile, set_new_profile or reset_settings.
interfaces::StatusTask vnishChangeOverclock(Cgminer& miner, interfaces::ControlRequest request);

}  // namespace cgminer
