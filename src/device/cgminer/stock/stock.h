#pragma once

// The stock Antminer family (its operations are named "factory..."): reads over the miner API
// ("version", "stats", "pools") and the digest-protected CGI pages, each a fetch and a decoder of
// stock_decoders.h; the writes and tuning commands over those pages; and the fixed answers of
// the stock column.
//
// Writes hold no lock while they wait for the miner. Only the password check and the password
// change look at the miner's answer; every other write succeeds once the HTTP exchange completes.
// A command whose config lacks a member it needs fails before anything is sent, with
// "<operation> error: <member> not found or not a string" (pools[1].url, data.max_volt, ...).

#include "device/cgminer/cgminer.h"
#include "device/cgminer/families.h"

namespace cgminer {

// The stock column of the function table (stock_family.cpp).
FunctionTable factoryColumn();
// Older stock models (S9, T9, T17, S17, L3): four slots of their own.
void bindOlderModelVariants(FunctionTable& table);

// Detection: true for a "version" reply with "CGMiner", or "BMMiner" without "LUXminer".
interfaces::Task<bool> factoryIsTypeFirmware(Cgminer& miner);

interfaces::Task<std::string> factoryGetDeviceType(Cgminer& miner);
interfaces::Task<std::string> factoryGetFirmwareVersion(Cgminer& miner);
interfaces::Task<std::vector<interfaces::Pool>> factoryPools(Cgminer& miner);
interfaces::Task<std::vector<interfaces::Chain>> factoryGetChains(Cgminer& miner);
// The chain slots the "stats" block lists (a rate text, even "0"), or "miner_count" where that is
// more; the nominal rate from "total_rateideal", else the sum of "chain_rateideal<n>".
interfaces::Task<std::optional<interfaces::BoardReport>> factoryGetBoardReport(Cgminer& miner);
interfaces::Task<interfaces::ChipTable> factoryGetChips(Cgminer& miner);
interfaces::Task<interfaces::ChipTable> factoryGetChipsTemp(Cgminer& miner);
interfaces::Task<std::vector<std::int64_t>> factoryGetFans(Cgminer& miner);
interfaces::Task<std::string> factoryGetUptime(Cgminer& miner);
interfaces::Task<interfaces::NetworkConfig> factoryGetNetworkStats(Cgminer& miner);
interfaces::Task<std::string> factoryGetMacAddress(Cgminer& miner);
interfaces::Task<std::string> factoryGetKernelLog(Cgminer& miner);
interfaces::Task<std::string> factoryGetSystemLog(Cgminer& miner);

interfaces::Task<std::optional<std::vector<std::string>>> factoryGetErrorCodes(Cgminer& miner);
interfaces::Task<interfaces::Table> factoryGetPSUInfo(Cgminer& miner);
interfaces::Task<bool> factoryGetCMGStatus(Cgminer& miner);
interfaces::Task<bool> factoryGetCooling(Cgminer& miner);
interfaces::Task<bool> factoryGetLedInfo(Cgminer& miner);

// Both restart the whole miner (GET reboot.cgi).
interfaces::StatusTask factoryRebootDevice(Cgminer& miner);
interfaces::StatusTask factoryRebootMiner(Cgminer& miner);
// Generic set: the work mode ("miner-mode" 0/1) posted with the miner's own pools.
interfaces::StatusTask factoryStartMining(Cgminer& miner);
interfaces::StatusTask factoryStopMining(Cgminer& miner);
// Older models: the bmminer and cgminer start/stop scripts; the second one's outcome counts.
interfaces::StatusTask factoryStartMiningS9(Cgminer& miner);
interfaces::StatusTask factoryStopMiningS9(Cgminer& miner);
// The cached LED state follows each command, even one whose request failed.
interfaces::StatusTask factoryLedOn(Cgminer& miner);
interfaces::StatusTask factoryLedOff(Cgminer& miner);
interfaces::StatusTask factoryToggleLed(Cgminer& miner);
// "current", "new", "confirm"; the record's password (and with it the digest credentials)
// changes only once the miner has accepted the change.
interfaces::StatusTask factoryChangePassword(Cgminer& miner, interfaces::ControlRequest request);
interfaces::Task<bool> factoryCheckPassword(Cgminer& miner);
// The first three of "pools" ({url, user, pass}); older models take them as nine lines.
interfaces::StatusTask factoryChangeMinerConfig(Cgminer& miner, interfaces::ControlRequest request);
interfaces::StatusTask factoryChangeMinerConfigS9(Cgminer& miner,
                                                  interfaces::ControlRequest request);
// "protocol" "static" (ip, mask, gateway, dnsservers) or "dhcp".
interfaces::StatusTask factoryChangeNetworkConfig(Cgminer& miner,
                                                  interfaces::ControlRequest request);
// {"antminer":{"profile_data":[{"profile_name":..,"profile_str":..}]}}, null for no profile.
interfaces::Task<std::string> factoryGetProfileOverclocking(Cgminer& miner);
// "command": set_profile, set_new_profile, generated_profiles, stop_profile_generation,
// delete_autotune_results.
interfaces::StatusTask factoryChangeOverclock(Cgminer& miner, interfaces::ControlRequest request);
// Older models: enable_autotune_on, enable_autotune_off, ignore_minimum_voltage_limit, sent as
// lines of the miner's own configuration values.
interfaces::StatusTask factoryChangeOverclockS17(Cgminer& miner,
                                                 interfaces::ControlRequest request);

}  // namespace cgminer
