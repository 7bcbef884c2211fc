#pragma once

// Building devices: which kind of driver serves an address (classification), and the three
// entry points that use it. Nothing is kept between calls: every call probes the address
// again and builds a fresh driver, so the entry points may run on several tasks at once.
//
// The environment is taken by reference and must outlive every call and every device built.
// A device and its driver belong to the event loop of the coroutine that built them: use them
// from coroutines on that loop only.
//
// Classification builds the driver with the entry point's own credentials and time-outs and
// hands it on, so each call runs the firmware detection once; identifying a miner reads its
// model, MAC and firmware through the scope that still holds what detection read. Identifying
// one address (GetDeviceInfo, identifyMiner, identifyAll) ends at the environment's
// `identifyDeadline` with an error. Building a device classifies the miner with the device's
// own request time-out; checking a password keeps the probe drivers' 300-second time-outs.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/async.h"
#include "common/error.h"
#include "device/config_device.h"
#include "device/device.h"
#include "device/environment.h"
#include "device/identity.h"
#include "device/managed_device.h"

namespace device {

enum class DriverKind { NewCGMiner, Whatsminer, EmptyDevice };

// "NewCGMiner", "Whatsminer", "EmptyDevice".
std::string_view kindName(DriverKind kind);

// "0.0.0.0" is the placeholder (nothing contacted); otherwise a cgminer-API driver built with
// user "root", `password` and the probe time-outs must read the model, else a Whatsminer one
// (an address whose replies show a Whatsminer is never taken for a cgminer-API firmware).
// Fails with "unknown type device ip:<address>".
asio::awaitable<common::Result<DriverKind>> getDeviceType(const Environment& environment,
                                                          std::string address,
                                                          std::string password);

// A managed device for the miner at `address`, after one state collection. The driver that
// classified the address (built with these credentials and time-outs) is the one kept. Fails
// only when the address is not identified.
asio::awaitable<common::Result<std::shared_ptr<Device>>> NewDevice(
    const Environment& environment, std::string address, std::string user, std::string password,
    std::int64_t id, ConfigDevice config);

// NewDevice without the first collection, for a caller that collects at once itself.
asio::awaitable<common::Result<std::shared_ptr<ManagedDevice>>> buildDevice(
    const Environment& environment, std::string address, std::string user, std::string password,
    std::int64_t id, ConfigDevice config);

// What a scanned address is, asked with the probe credentials.
asio::awaitable<DeviceInfo> GetDeviceInfo(const Environment& environment, std::string address);

// GetDeviceInfo with the firmware version of the probe driver too.
asio::awaitable<MinerIdentity> identifyMiner(const Environment& environment, std::string address);

struct IdentifyOptions {
    std::size_t inFlight = 16;  // identifications under way at once (each probes one miner)
    bool withFirmware = false;  // identifyMiner rather than GetDeviceInfo: one request more each
    // Hears of each finished address with the number finished so far; calls never overlap.
    std::function<void(std::size_t finished, const std::string& address)> onIdentified;
};

// Identifies every address, a bounded number at a time, on the caller's executor (which may
// be run by several threads). The identities keep the order of `addresses`.
asio::awaitable<std::vector<MinerIdentity>> identifyAll(const Environment& environment,
                                                        std::vector<std::string> addresses,
                                                        IdentifyOptions options = {});

// Whether the miner at `address` accepts user "root" with `password`.
asio::awaitable<common::Result<bool>> CheckPassword(const Environment& environment,
                                                    std::string address, std::string password);

}  // namespace device
