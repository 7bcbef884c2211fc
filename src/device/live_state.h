#pragma once

// What one state collection showed at a glance: whether the miner answered and its headline
// readings. The device makes one after every collection and hands it out as an immutable
// snapshot, so the local service and /metrics read the last one without asking the miner.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/device_state.h"

namespace device {

struct LiveState {
    // The miner answered its model reading, as the firmware its driver speaks to (other firmware
    // at the address may still answer a reading or two). A switched-off or unreachable miner
    // still yields a collection, made of fallbacks.
    bool answered = false;
    std::chrono::system_clock::time_point collectedAt;  // when the collection ended
    std::chrono::milliseconds duration{0};              // how long it took
    int failedReadings = 0;                             // readings that fell back
    std::string model;
    std::string firmware;
    double hashRate = 0;                  // the boards' rates summed, in the driver's unit (GH/s)
    std::optional<double> maxChipTemp;    // the hottest chip or board chip reading, °C
    std::vector<std::int64_t> chipTemps;  // per board
    std::vector<std::int64_t> fans;       // RPM
    double power = 0;                     // the boards' consumption summed, W
    std::string activePool;               // URL of the pool in use, empty when none
    // The whole collection this snapshot sums up (boards, chips, pools, logs), for the
    // console's page of one miner; shared with the device, never copied.
    std::shared_ptr<const DeviceState> state;
};

using LiveSnapshot = std::shared_ptr<const LiveState>;

// The snapshot of a finished collection; it keeps `state`.
LiveSnapshot summarize(std::shared_ptr<const DeviceState> state, bool answered, int failedReadings,
                       std::chrono::system_clock::time_point collectedAt,
                       std::chrono::milliseconds duration);

}  // namespace device
