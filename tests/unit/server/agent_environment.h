#pragma once

// The device layer as the agent runs it: real cgminer drivers, the host's ARP table, the probe
// password of the build.

#include <memory>

#include "device/cgminer/cgminer.h"
#include "device/environment.h"
#include "device/interfaces/miner.h"

namespace server_test {

// The device layer owns its drivers alone while a cgminer record is shared: this keeps the
// record alive for as long as the device layer holds the driver.
class SharedCgminer final : public interfaces::Miner {
  public:
    explicit SharedCgminer(std::shared_ptr<cgminer::Cgminer> miner) : miner_(std::move(miner)) {}

    using ControlRequest = interfaces::ControlRequest;
    template <class T>
    using Task = interfaces::Task<T>;
    using StatusTask = interfaces::StatusTask;
    using ChipTable = interfaces::ChipTable;
    using Chain = interfaces::Chain;
    using NetworkConfig = interfaces::NetworkConfig;
    using Pool = interfaces::Pool;
    using Table = interfaces::Table;

    StatusTask ChangeMinerConfig(ControlRequest request) override {
        return miner_->ChangeMinerConfig(std::move(request));
    }
    StatusTask ChangeNetworkConfig(ControlRequest request) override {
        return miner_->ChangeNetworkConfig(std::move(request));
    }
    StatusTask ChangeOverclock(ControlRequest request) override {
        return miner_->ChangeOverclock(std::move(request));
    }
    StatusTask ChangePassword(ControlRequest request) override {
        return miner_->ChangePassword(std::move(request));
    }
    Task<bool> CheckPassword() override { return miner_->CheckPassword(); }
    Task<bool> GetCMGStatus() override { return miner_->GetCMGStatus(); }
    Task<std::vector<Chain>> GetChains() override { return miner_->GetChains(); }
    Task<ChipTable> GetChips() override { return miner_->GetChips(); }
    Task<ChipTable> GetChipsTemp() override { return miner_->GetChipsTemp(); }
    Task<bool> GetCooling() override { return miner_->GetCooling(); }
    Task<std::string> GetDeviceType() override { return miner_->GetDeviceType(); }
    Task<std::optional<std::vector<std::string>>> GetErrorCodes() override {
        return miner_->GetErrorCodes();
    }
    Task<std::vector<std::int64_t>> GetFans() override { return miner_->GetFans(); }
    Task<std::string> GetFirmwareVersion() override { return miner_->GetFirmwareVersion(); }
    Task<std::string> GetKernelLog() override { return miner_->GetKernelLog(); }
    Task<bool> GetLedInfo() override { return miner_->GetLedInfo(); }
    Task<std::string> GetMacAddress() override { return miner_->GetMacAddress(); }
    Task<NetworkConfig> GetNetworkStats() override { return miner_->GetNetworkStats(); }
    Task<Table> GetPSUInfo() override { return miner_->GetPSUInfo(); }
    Task<std::string> GetProfileOverclocking() override { return miner_->GetProfileOverclocking(); }
    Task<std::string> GetSystemLog() override { return miner_->GetSystemLog(); }
    Task<std::string> GetUptime() override { return miner_->GetUptime(); }
    StatusTask LedOff() override { return miner_->LedOff(); }
    StatusTask LedOn() override { return miner_->LedOn(); }
    Task<std::vector<Pool>> Pools() override { return miner_->Pools(); }
    StatusTask RebootDevice() override { return miner_->RebootDevice(); }
    StatusTask RebootMiner() override { return miner_->RebootMiner(); }
    StatusTask StartMining() override { return miner_->StartMining(); }
    StatusTask StopMining() override { return miner_->StopMining(); }
    StatusTask ToggleLed() override { return miner_->ToggleLed(); }

  private:
    std::shared_ptr<cgminer::Cgminer> miner_;
};

inline device::Environment agentEnvironment(asio::thread_pool& blocking) {
    device::Environment environment;
    environment.probePassword = "qvjx";
    environment.workerVersion = "v1.7.1";
    environment.blocking = &blocking;
    environment.newCGMiner =
        [](device::DriverRequest request) -> asio::awaitable<device::MinerPtr> {
        auto miner = co_await cgminer::NewCGMiner(request.host, request.port, request.username,
                                                  request.password, request.timeoutRequest,
                                                  request.timeoutCache);
        co_return std::make_unique<SharedCgminer>(std::move(miner));
    };
    return environment;
}

}  // namespace server_test
