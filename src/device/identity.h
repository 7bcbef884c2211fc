#pragma once

// What identifying a scanned address tells: the records of GetDeviceInfo and identifyMiner.
// Plain data, so the local web service can name them without the device layer behind them.

#include <optional>
#include <string>

#include "common/error.h"

namespace device {

// The model and MAC of a scanned address, asked with the probe credentials. A failure may
// still carry the model (the MAC could not be found).
struct DeviceInfo {
    std::string model;
    std::string mac;
    std::optional<common::Error> error;
};

// DeviceInfo with the firmware version of the probe driver too (left empty when it fails).
struct MinerIdentity {
    DeviceInfo info;
    std::string firmware;
};

}  // namespace device
