#pragma once

// The placeholder driver: canned answers for every reading, success for every command, and
// nothing contacted. It stands behind the address "0.0.0.0", so the whole device layer can be
// exercised without a miner.

#include "device/interfaces/miner.h"

namespace empty_device {

using interfaces::ControlRequest;
using interfaces::StatusTask;
using interfaces::Task;

inline constexpr char kMacAddress[] = "C8:11:16:00:1A:7E";

class EmptyDevice final : public interfaces::Miner {
  public:
    StatusTask ChangeMinerConfig(ControlRequest request) override;
    StatusTask ChangeNetworkConfig(ControlRequest request) override;
    StatusTask ChangeOverclock(ControlRequest request) override;
    StatusTask ChangePassword(ControlRequest request) override;
    Task<bool> CheckPassword() override;
    Task<bool> GetCMGStatus() override;
    Task<std::vector<interfaces::Chain>> GetChains() override;
    Task<interfaces::ChipTable> GetChips() override;
    Task<interfaces::ChipTable> GetChipsTemp() override;
    Task<bool> GetCooling() override;
    Task<std::string> GetDeviceType() override;
    Task<std::optional<std::vector<std::string>>> GetErrorCodes() override;
    Task<std::vector<std::int64_t>> GetFans() override;
    Task<std::string> GetFirmwareVersion() override;
    Task<std::string> GetKernelLog() override;
    Task<bool> GetLedInfo() override;
    Task<std::string> GetMacAddress() override;
    Task<interfaces::NetworkConfig> GetNetworkStats() override;
    Task<interfaces::Table> GetPSUInfo() override;
    Task<std::string> GetProfileOverclocking() override;
    Task<std::string> GetSystemLog() override;
    Task<std::string> GetUptime() override;
    StatusTask LedOff() override;
    StatusTask LedOn() override;
    Task<std::vector<interfaces::Pool>> Pools() override;
    StatusTask RebootDevice() override;
    StatusTask RebootMiner() override;
    StatusTask StartMining() override;
    StatusTask StopMining() override;
    StatusTask ToggleLed() override;

    // Not part of the driver contract.
    Task<std::string> GetVersion();
    StatusTask RebootAPI();
};

}  // namespace empty_device
