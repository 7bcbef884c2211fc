#include "device/payload.h"

#include <cmath>
#include <optional>

namespace device {
namespace {

using Json = nlohmann::ordered_json;

template <class T>
Json orNull(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// The sorted table's members keep their ascending order in the ordered document.
Json sortedTable(const nlohmann::json& table) {
    return Json(table);
}

std::optional<std::string> firstNonFinite(const Json& value) {
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (std::isnan(number)) {
            return "NaN";
        }
        if (std::isinf(number)) {
            return number > 0 ? "+Inf" : "-Inf";
        }
        return std::nullopt;
    }
    if (value.is_structured()) {
        for (const auto& element : value) {
            if (auto found = firstNonFinite(element)) {
                return found;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

common::Result<std::string> encodePayload(const DeviceState& state) {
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
    payload["psu"] = sortedTable(state.PSUInfo);
    payload["networkConfig"] = orNull(state.NetworkConfig);
    payload["minerConfig"] = sortedTable(state.MinerConfig);
    payload["kernelLog"] = state.KernelLog;
    payload["sysLog"] = state.SysLog;
    payload["uptime"] = state.Uptime;
    if (const auto bad = firstNonFinite(payload)) {
        return common::fail("json: unsupported value: " + *bad);
    }
    return payload.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace device
