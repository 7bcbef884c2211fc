#pragma once

// The Whatsminer driver as it stands: a stub that keeps its parameters and contacts nothing.
// Every operation fails with "whatsminer unavailable", so classification never selects it.

#include <chrono>
#include <memory>
#include <string>

#include "device/interfaces/miner.h"

namespace whatsminer {

using interfaces::ControlRequest;
using interfaces::StatusTask;
using interfaces::Task;

inline constexpr char kUnavailable[] = "whatsminer unavailable";

class Whatsminer final : public interfaces::Miner {
  public:
    Whatsminer(std::string host, int port, std::string password,
               std::chrono::nanoseconds timeoutRequest, std::chrono::nanoseconds timeoutCache,
               bool downloadLog);
    std::string family() const override { return "whatsminer"; }

    const std::string& host() const { return host_; }
    int port() const { return port_; }
    bool downloadLog() const { return downloadLog_; }
    std::chrono::system_clock::time_point createdAt() const { return createdAt_; }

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

  private:
    std::string host_;
    int port_;
    std::string password_;
    std::chrono::nanoseconds timeoutRequest_;
    std::chrono::nanoseconds timeoutCache_;
    bool downloadLog_;
    std::chrono::system_clock::time_point createdAt_;
};

std::unique_ptr<interfaces::Miner> NewWhatsminer(std::string host, int port, std::string password,
                                                 std::chrono::nanoseconds timeoutRequest,
                                                 std::chrono::nanoseconds timeoutCache,
                                                 bool downloadLog);

}  // namespace whatsminer
