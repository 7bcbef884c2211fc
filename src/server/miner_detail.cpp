#include <cmath>

#include "server/live_json.h"
#include "server/uptime_text.h"

namespace server {
namespace {

// A board's float, as short as it reads back: 13.5 rather than 13.5000000001.
double rounded(float value) {
    return std::round(static_cast<double>(value) * 1000) / 1000;
}

Json row(const std::optional<interfaces::ChipTable>& table, std::size_t board) {
    if (!table || board >= table->size()) {
        return nullptr;
    }
    return (*table)[board];
}

// `hashesPerReading`: the miner type's hashes per second in one unit of a board's rate.
Json boardsJson(const device::DeviceState& state, double hashesPerReading) {
    Json boards = Json::array();
    if (!state.Chains) {
        return boards;
    }
    for (std::size_t at = 0; at < state.Chains->size(); ++at) {
        const auto& chain = (*state.Chains)[at];
        boards.push_back(Json{{"index", chain.Index},
                              {"rate", rounded(chain.Rate)},
                              {"rate_hs", static_cast<double>(chain.Rate) * hashesPerReading},
                              {"freq", rounded(chain.Freq)},
                              {"voltage", rounded(chain.Voltage)},
                              {"power", rounded(chain.Consumption)},
                              {"hw_errors", chain.HWErrors},
                              {"temp_board", chain.TempBoard},
                              {"temp_chip", chain.TempChip},
                              {"chips", row(state.Chips, at)},
                              {"chip_temps", row(state.ChipsTemp, at)}});
    }
    return boards;
}

Json poolsJson(const device::DeviceState& state) {
    Json pools = Json::array();
    if (!state.Pools) {
        return pools;
    }
    for (const auto& pool : *state.Pools) {
        pools.push_back(Json{{"url", pool.URL.empty() ? pool.StratumURL : pool.URL},
                             {"user", pool.User},
                             {"status", pool.Status},
                             {"priority", pool.Priority},
                             {"accepted", pool.Accepted},
                             {"rejected", pool.Rejected},
                             {"diff", pool.Diff}});
    }
    return pools;
}

Json networkJson(const device::DeviceState& state) {
    if (!state.NetworkConfig) {
        return nullptr;
    }
    const auto& net = *state.NetworkConfig;
    return Json{{"hostname", net.Hostname}, {"dhcp", net.DHCP},       {"ip", net.Ipaddress},
                {"netmask", net.Netmask},   {"gateway", net.Gateway}, {"dns", net.DNSServers}};
}

}  // namespace

const device::DeviceState* answeredState(const DeviceLive& device) {
    if (!device.last || !device.last->answered || !device.last->state) {
        return nullptr;
    }
    return device.last->state.get();
}

void addOperatorColumns(Json& entry, const DeviceLive& device) {
    entry["uptime_s"] = nullptr;
    entry["family"] = "";
    if (device.last && device.last->state) {
        entry["family"] = device.last->state->family;
    }
    if (const auto* state = answeredState(device)) {
        if (const auto seconds = uptimeSeconds(state->Uptime)) {
            entry["uptime_s"] = *seconds;
        }
    }
}

Json minerDetailJson(const DeviceLive& device, const Judgement& judged) {
    auto detail = deviceJson(device, judged);
    detail["uptime"] = "";
    detail["led"] = nullptr;
    detail["boards"] = Json::array();
    detail["psu"] = nullptr;
    detail["pools"] = Json::array();
    detail["network"] = nullptr;
    detail["errors"] = Json::array();
    detail["kernel_log"] = "";
    detail["sys_log"] = "";
    const auto* state = answeredState(device);
    if (state == nullptr) {
        return detail;
    }
    detail["uptime"] = state->Uptime;
    if (const auto led = state->MinerConfig.find("ledOn");
        state->MinerConfig.is_object() && led != state->MinerConfig.end() && led->is_boolean()) {
        detail["led"] = led->get<bool>();
    }
    detail["boards"] = boardsJson(*state, hashUnitOf(device).hashesPerReading);
    detail["psu"] = state->PSUInfo.is_object()
                        ? Json::parse(state->PSUInfo.dump(-1, ' ', false,
                                                          nlohmann::json::error_handler_t::replace))
                        : Json(nullptr);
    detail["pools"] = poolsJson(*state);
    detail["network"] = networkJson(*state);
    if (state->ErrorCodes) {
        detail["errors"] = *state->ErrorCodes;
    }
    detail["kernel_log"] = state->KernelLog;
    detail["sys_log"] = state->SysLog;
    return detail;
}

}  // namespace server
