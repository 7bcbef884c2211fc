#pragma once

// The telemetry payload as a dump of the whole ordered document, the form the encoder had
// before it wrote members directly: the reference its bytes are checked and timed against.

#include <nlohmann/json.hpp>
#include <string>

#include "device/device_state.h"
#include "device/miner_config.h"

namespace test_support {

inline std::string documentDump(const device::DeviceState& state) {
    using Json = nlohmann::ordered_json;
    auto orNull = [](const auto& value) { return value ? Json(*value) : Json(nullptr); };
    Json payload = Json::object();
    payload["id"] = state.ID;
    payload["ip"] = state.IP;
    payload["mac"] = state.Mac;
    payload["firmwareVersion"] = state.FirmwareVersion;
    payload["workerVersion"] = state.WorkerVersion;
    payload["pools"] = orNull(state.Pools);
    payload["chains"] = orNull(state.Chains);
    payload["chips"] = orNull(state.Chips);
    payload["chipsTemp"] = orNull(state.ChipsTemp);
    payload["errors"] = orNull(state.ErrorCodes);
    payload["fans"] = orNull(state.Fans);
    payload["psu"] = Json(state.PSUInfo);
    payload["networkConfig"] = orNull(state.NetworkConfig);
    payload["minerConfig"] = Json(state.MinerConfig);
    payload["kernelLog"] = state.KernelLog;
    payload["sysLog"] = state.SysLog;
    payload["uptime"] = state.Uptime;
    return payload.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace test_support
