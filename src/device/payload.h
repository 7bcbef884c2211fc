#pragma once

// The telemetry payload: the device's state as one JSON object with the keys "id", "ip",
// "mac", "firmwareVersion", "workerVersion", "pools", "chains", "chips", "chipsTemp",
// "errors", "fans", "psu", "networkConfig", "minerConfig", "kernelLog", "sysLog", "uptime", in
// that order and never omitted. Absent lists and tables are null, empty ones [] and {}; keys
// inside "psu" and "minerConfig" come in ascending byte order. Bytes that are not UTF-8 (a log
// cut inside a character) are written as U+FFFD.

#include <string>

#include "common/error.h"
#include "device/device_state.h"

namespace device {

// Compact JSON. Fails with "json: unsupported value: NaN" (or +Inf, -Inf) when a number in the
// state is not finite: JSON has no form for it.
common::Result<std::string> encodePayload(const DeviceState& state);

}  // namespace device
