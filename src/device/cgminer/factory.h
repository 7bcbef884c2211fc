#pragma once

// The stock Antminer family ("factory"): reads over the miner API ("version", "stats", "pools")
// and the digest-protected CGI pages, and the fixed answers of the stock column.

#include "device/cgminer/cgminer.h"

namespace cgminer {

// Detection: true for a "version" reply with "CGMiner", or "BMMiner" without "LUXminer".
interfaces::Task<bool> factoryIsTypeFirmware(Cgminer& miner);

interfaces::Task<std::string> factoryGetDeviceType(Cgminer& miner);
interfaces::Task<std::string> factoryGetFirmwareVersion(Cgminer& miner);
interfaces::Task<std::vector<interfaces::Pool>> factoryPools(Cgminer& miner);
interfaces::Task<std::vector<interfaces::Chain>> factoryGetChains(Cgminer& miner);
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

// The device block of a "stats" reply (element 1 of "STATS"), or the content error.
common::Result<Json> statsDeviceBlock(const Json& reply);

}  // namespace cgminer
