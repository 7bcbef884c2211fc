#pragma once

// The one implementation of `Device`: a miner's driver and the state its last collection left.
//
// Collections run one at a time (an async lock): a GetPayload that starts while another
// collection runs waits for it, and each payload is encoded before the next collection starts,
// so it shows exactly one collection. Only a collection writes the state. Commands and the
// password and MAC checks call the driver directly, at any time.

#include <cstdint>
#include <mutex>
#include <string>

#include "common/async_mutex.h"
#include "device/config_device.h"
#include "device/device.h"
#include "device/device_state.h"
#include "device/environment.h"
#include "device/reading_log.h"

namespace device {

class ManagedDevice final : public Device {
  public:
    // The environment's pool must outlive the device.
    ManagedDevice(MinerPtr miner, std::int64_t id, std::string ip, ConfigDevice config,
                  Environment environment);

    // Runs one collection (construction runs the first one before handing the device out).
    asio::awaitable<void> update();
    std::shared_ptr<Device> adopted(std::int64_t id, ConfigDevice config) const override;

    StatusTask ChangeMinerConfig(ControlRequest request) override;
    StatusTask ChangeNetworkConfig(ControlRequest request) override;
    StatusTask ChangeOverclock(ControlRequest request) override;
    StatusTask ChangePassword(ControlRequest request) override;
    Task<bool> GetCheckPassword() override;
    std::int64_t GetID() const override { return id_; }
    std::string GetIP() const override { return ip_; }
    Task<std::string> GetMacAddress() override;
    Task<std::string> GetPayload() override;
    Task<std::string> GetProfileOverclocking() override;
    LiveSnapshot LastCollection() const override;
    StatusTask LedOff() override;
    StatusTask LedOn() override;
    StatusTask RebootDevice() override;
    StatusTask RebootMiner() override;
    StatusTask StartMining() override;
    StatusTask StopMining() override;
    StatusTask ToggleLed() override;

  private:
    asio::awaitable<void> collect();

    const MinerPtr miner_;
    const std::int64_t id_;
    const std::string ip_;
    const ConfigDevice config_;
    const Environment environment_;
    common::AsyncMutex collecting_;
    // Replaced (never changed in place) only while `collecting_` is held; the snapshots share it.
    std::shared_ptr<const DeviceState> state_ = std::make_shared<const DeviceState>();
    mutable std::mutex lastMu_;
    LiveSnapshot last_;  // swapped after each collection, under `lastMu_`
    // The readings' failures across this device's collections.
    ReadingLog readings_;
};

}  // namespace device
