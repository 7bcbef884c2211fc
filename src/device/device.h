#pragma once

// `Device`: how the rest of the agent sees one managed miner. The controller's routines, the
// command handlers and the local web service hold it; behind it sits the miner's driver.
//
// Operations are coroutines. Any of them may run while a state collection is under way on
// another task; collections themselves run one at a time per device (GetPayload waits for a
// running one). Write operations and the password and MAC checks go straight to the driver;
// a failure is logged at information level and handed back unchanged.

#include <cstdint>
#include <memory>
#include <string>

#include "device/config_device.h"
#include "device/interfaces/miner.h"
#include "device/interfaces/records.h"
#include "device/live_state.h"

namespace device {

using interfaces::ControlRequest;
using interfaces::StatusTask;
using interfaces::Task;

class Device {
  public:
    virtual ~Device() = default;

    virtual StatusTask ChangeMinerConfig(ControlRequest request) = 0;
    virtual StatusTask ChangeNetworkConfig(ControlRequest request) = 0;
    virtual StatusTask ChangeOverclock(ControlRequest request) = 0;
    virtual StatusTask ChangePassword(ControlRequest request) = 0;
    // Whether the miner accepts the credentials the device was built with.
    virtual Task<bool> GetCheckPassword() = 0;
    // The store identifier given at construction (0 for a device not yet stored).
    virtual std::int64_t GetID() const = 0;
    // The address the device was built for.
    virtual std::string GetIP() const = 0;
    // Asks the miner each time; the address tracking compares it with the stored MAC.
    virtual Task<std::string> GetMacAddress() = 0;
    // Collects the miner's whole state and returns it as the telemetry payload (JSON). Fails
    // only when the state cannot be written as JSON.
    virtual Task<std::string> GetPayload() = 0;
    virtual Task<std::string> GetProfileOverclocking() = 0;
    // What the last finished collection showed; null before the first one. Never contacts the
    // miner.
    virtual LiveSnapshot LastCollection() const { return nullptr; }
    virtual StatusTask LedOff() = 0;
    virtual StatusTask LedOn() = 0;
    virtual StatusTask RebootDevice() = 0;
    virtual StatusTask RebootMiner() = 0;
    virtual StatusTask StartMining() = 0;
    virtual StatusTask StopMining() = 0;
    virtual StatusTask ToggleLed() = 0;

    // The same driver as the device of `id` with `config` (its time-outs become the
    // settings'), without a new detection, keeping the last collection. Only while nothing runs
    // on this device: registration hands the device it built to the controller this way. Null:
    // this device cannot be handed over, and the controller builds its own.
    virtual std::shared_ptr<Device> adopted(std::int64_t id, ConfigDevice config) const {
        (void)id;
        (void)config;
        return nullptr;
    }
};

}  // namespace device
