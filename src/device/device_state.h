#pragma once

// The state of one miner as the last collection left it: what the telemetry payload carries.
// An absent list or table (std::nullopt, JSON null) differs from an empty one ([] or {}).

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "device/interfaces/miner.h"
#include "device/interfaces/records.h"

namespace device {

struct DeviceState {
    std::string deviceType;  // model name; not part of the payload
    std::string family;      // the driver's firmware family; not part of the payload
    std::int64_t ID = 0;
    std::string IP;
    std::string Mac;
    std::string FirmwareVersion;
    std::string WorkerVersion;
    std::optional<std::vector<interfaces::Pool>> Pools;
    std::optional<std::vector<interfaces::Chain>> Chains;
    std::optional<interfaces::ChipTable> Chips;
    std::optional<interfaces::ChipTable> ChipsTemp;
    std::optional<std::vector<std::string>> ErrorCodes;
    std::optional<std::vector<std::int64_t>> Fans;
    nlohmann::json PSUInfo;  // object, or null
    std::optional<interfaces::NetworkConfig> NetworkConfig;
    nlohmann::json MinerConfig;  // object, or null before the first collection
    std::string KernelLog;
    std::string SysLog;
    std::string Uptime;
    // Not part of the payload: how the collection went.
    bool answered = false;   // the miner answered one of its core readings itself
    int failedReadings = 0;  // readings that fell back
    bool mining = true;      // false: the firmware reports its mining stopped
    std::optional<interfaces::BoardReport> Boards;  // the firmware's own count, where it gives one
};

}  // namespace device
