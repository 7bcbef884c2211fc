#pragma once

// The Avalon family ("avalon"): reads from the miner API ("version", "pools", "estats" with its
// bracketed status text, "ascset" reports), the system log behind Digest on port 80, and the
// commands: "ascset" instructions and two unauthenticated form posts.
//
// The miner API of an Avalon serves one connection at a time, so once a miner is identified as
// an Avalon its record sends one exchange at a time (`serialiseApiExchanges`). Commands hold no
// lock of their own while they wait for the miner.

#include "device/cgminer/cgminer.h"
#include "device/cgminer/families.h"

namespace cgminer {

// The form transport Avalon adds to a record (avalon_family.cpp): `avalonWriteRequest` on the
// record; a scope's is the record's.
struct AvalonState final : FamilyState {
    Cgminer::WebSender avalonWriteQuery;  // form posts: plain HTTP, no authentication

    std::unique_ptr<FamilyState> forScope(Cgminer& scope) const override;
};
AvalonState& avalonState(const Cgminer& miner);

// Detection: true when the first "VERSION" element has the text member "PROD".
interfaces::Task<bool> avalonIsTypeFirmware(Cgminer& miner);
FunctionTable avalonColumn();

interfaces::Task<std::string> avalonGetDeviceType(Cgminer& miner);
interfaces::Task<std::string> avalonGetFirmwareVersion(Cgminer& miner);
interfaces::Task<std::string> avalonGetMacAddress(Cgminer& miner);
interfaces::Task<std::vector<interfaces::Pool>> avalonPools(Cgminer& miner);
interfaces::Task<std::vector<interfaces::Chain>> avalonGetChains(Cgminer& miner);
interfaces::Task<interfaces::ChipTable> avalonGetChips(Cgminer& miner);
interfaces::Task<interfaces::ChipTable> avalonGetChipsTemp(Cgminer& miner);
interfaces::Task<std::vector<std::int64_t>> avalonGetFans(Cgminer& miner);
interfaces::Task<bool> avalonGetCMGStatus(Cgminer& miner);
interfaces::Task<std::string> avalonGetUptime(Cgminer& miner);
// "0,ip" then "0,dns"; several DNS servers are joined by "," (the first two only).
interfaces::Task<interfaces::NetworkConfig> avalonGetNetworkStats(Cgminer& miner);
interfaces::Task<bool> avalonGetLedInfo(Cgminer& miner);
interfaces::Task<std::string> avalonGetSystemLog(Cgminer& miner);

interfaces::StatusTask avalonLedOn(Cgminer& miner);
interfaces::StatusTask avalonLedOff(Cgminer& miner);
interfaces::StatusTask avalonStopMining(Cgminer& miner);
// Succeeds once the miner has taken the instruction, also when it closes without answering
// (it goes down to reboot).
interfaces::StatusTask avalonRebootMiner(Cgminer& miner);
// "protocol" "static" with "ip", "mask", "gateway" (dotted IPv4) and "dnsservers" (dotted IPv4
// addresses separated by ","), or "dhcp". A static change to another address reboots the
// miner; a failed reboot is only logged.
interfaces::StatusTask avalonChangeNetworkConfig(Cgminer& miner,
                                                 interfaces::ControlRequest request);
// "normal mode" or "performance mode".
interfaces::Task<std::string> avalonGetOperatingMode(Cgminer& miner);
// {"avalon":{"profile_data":["normal mode","performance mode"],"currentMode":...}}
interfaces::Task<std::string> avalonGetProfileOverclocking(Cgminer& miner);
// "data"."profile_name": "normal" or "performance", also as the profile read names them; fails
// when the miner does not take the mode, then reboots (a failed reboot is only logged).
interfaces::StatusTask avalonChangeOverclock(Cgminer& miner, interfaces::ControlRequest request);
// "new": posted to /admin.cgi; once the miner has taken it, the record's password is the new
// one.
interfaces::StatusTask avalonChangePassword(Cgminer& miner, interfaces::ControlRequest request);
// The first three of "pools" ({url, user, pass}) posted to /cgconf.cgi, then a reboot whose
// failure fails the change.
interfaces::StatusTask avalonChangeMinerConfig(Cgminer& miner, interfaces::ControlRequest request);

// The form transport's implementation: a plain HTTP request to port 80 through the
// record's client, without authentication, as application/x-www-form-urlencoded. The body is
// the "text" member of `body`, else its JSON, else none. An answer other than 2xx fails.
interfaces::Task<std::string> avalonWriteRequest(Cgminer& miner, std::string path,
                                                 std::string method, Json body);

// The miner-API command "ascset" with `instruction` as its "parameter".
interfaces::Task<Json> avalonAscset(Cgminer& miner, std::string instruction);

// A text as one value of a form body (application/x-www-form-urlencoded).
std::string formValue(std::string_view text);

// Makes the record's miner-API exchanges run one after another.
void serialiseApiExchanges(Cgminer& miner);

}  // namespace cgminer
