#pragma once

// One state collection: every reading of the miner, in a fixed order, each with a logged
// fallback, so a collection never fails because of one failed reading.

#include "common/async.h"
#include "device/config_device.h"
#include "device/device_state.h"
#include "device/environment.h"
#include "device/interfaces/miner.h"

namespace device {

inline constexpr char kUnspecifiedAddress[] = "0.0.0.0";

class ReadingLog;

// Reads the miner's whole state into a fresh record for the device `id` at `ip`, with the
// device's settings, through the miner's collection scope (each source fetched once). Failed
// readings go to `log`, the device's record of them across collections (null: each is written).
// The miner, the environment and the log must outlive the call.
asio::awaitable<DeviceState> collectState(interfaces::Miner& miner, const Environment& environment,
                                          std::int64_t id, std::string ip,
                                          const ConfigDevice& config, ReadingLog* log = nullptr);

}  // namespace device
