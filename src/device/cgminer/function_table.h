#pragma once

// The thirty slots of a `Cgminer`, one per `Miner` operation, filled by detection with the
// operations of the miner's firmware family (its column) and never changed afterwards.

#include <string_view>

#include "device/interfaces/miner.h"

namespace cgminer {

class Cgminer;

template <class T>
using ReadSlot = interfaces::Task<T> (*)(Cgminer&);
using CommandSlot = interfaces::StatusTask (*)(Cgminer&);
using ChangeSlot = interfaces::StatusTask (*)(Cgminer&, interfaces::ControlRequest);

struct FunctionTable {
    ReadSlot<std::string> internalGetFirmwareVersion = nullptr;
    ReadSlot<std::vector<interfaces::Chain>> internalGetChains = nullptr;
    ReadSlot<interfaces::NetworkConfig> internalGetNetworkStats = nullptr;
    ReadSlot<std::string> internalGetDeviceType = nullptr;
    ReadSlot<std::string> internalGetMacAddress = nullptr;
    ReadSlot<interfaces::ChipTable> internalGetChips = nullptr;
    ReadSlot<interfaces::ChipTable> internalGetChipsTemp = nullptr;
    ReadSlot<std::string> internalGetKernelLog = nullptr;
    ReadSlot<std::string> internalGetSystemLog = nullptr;
    ReadSlot<std::optional<std::vector<std::string>>> internalGetErrorCodes = nullptr;
    ReadSlot<std::vector<std::int64_t>> internalGetFans = nullptr;
    ReadSlot<interfaces::Table> internalGetPSUInfo = nullptr;
    ReadSlot<std::vector<interfaces::Pool>> internalPools = nullptr;
    ReadSlot<std::string> internalGetUptime = nullptr;
    ReadSlot<bool> internalGetCMGStatus = nullptr;
    CommandSlot internalRebootDevice = nullptr;
    CommandSlot internalStartMining = nullptr;
    CommandSlot internalStopMining = nullptr;
    CommandSlot internalRebootMiner = nullptr;
    ChangeSlot internalChangePassword = nullptr;
    ChangeSlot internalChangeMinerConfig = nullptr;
    ChangeSlot internalChangeNetworkConfig = nullptr;
    CommandSlot internalToggleLed = nullptr;
    CommandSlot internalLedOn = nullptr;
    CommandSlot internalLedOff = nullptr;
    ReadSlot<bool> internalGetLedInfo = nullptr;
    ReadSlot<bool> internalGetCooling = nullptr;
    ReadSlot<bool> internalCheckPassword = nullptr;
    ReadSlot<std::string> internalGetProfileOverclocking = nullptr;
    ChangeSlot internalChangeOverclock = nullptr;
    // Optional: null where the family says nothing beyond its chains.
    ReadSlot<std::optional<interfaces::BoardReport>> internalGetBoardReport = nullptr;
    // The miner-API readings of a collection the firmware may take as one joined command
    // ("stats+version+pools"); empty: one command per connection.
    std::string_view joinedReadings;

    bool operator==(const FunctionTable&) const = default;
};

}  // namespace cgminer
