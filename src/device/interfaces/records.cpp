#include "device/interfaces/records.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace interfaces {
namespace {

constexpr double kWholeLimit = 9007199254740992.0;  // 2^53

template <class Json, class T>
void readField(const Json& json, const char* key, T& field) {
    const auto found = json.find(key);
    if (found != json.end() && !found->is_null()) {
        field = found->template get<T>();
    }
}

template <class Json>
void writeRequest(Json& json, const ControlRequest& request) {
    json = Json::object();
    json["action"] = request.Action;
    json["config"] = Json(request.Config);
}

template <class Json>
void readRequest(const Json& json, ControlRequest& request) {
    request = {};
    readField(json, "action", request.Action);
    const auto config = json.find("config");
    if (config == json.end() || config->is_null()) {
        return;
    }
    // Only an object is a parameter table; anything else is refused like a mistyped field.
    if (!config->is_object()) {
        (void)config->template get_ref<const typename Json::object_t&>();  // throws type_error
    }
    request.Config = nlohmann::json(*config);
    normalizeJsonNumbers(request.Config);
}

template <class Json>
void writeNetwork(Json& json, const NetworkConfig& c) {
    json = Json::object();
    json["hostname"] = c.Hostname;
    json["dhcp"] = c.DHCP;
    json["ipaddress"] = c.Ipaddress;
    json["netmask"] = c.Netmask;
    json["gateway"] = c.Gateway;
    json["dnsservers"] = c.DNSServers;
}

template <class Json>
void readNetwork(const Json& json, NetworkConfig& c) {
    c = {};
    readField(json, "hostname", c.Hostname);
    readField(json, "dhcp", c.DHCP);
    readField(json, "ipaddress", c.Ipaddress);
    readField(json, "netmask", c.Netmask);
    readField(json, "gateway", c.Gateway);
    readField(json, "dnsservers", c.DNSServers);
}

template <class Json>
void writeChain(Json& json, const Chain& c) {
    json = Json::object();
    json["index"] = c.Index;
    json["rate"] = Json(float32Json(c.Rate));
    json["voltage"] = Json(float32Json(c.Voltage));
    json["freq"] = Json(float32Json(c.Freq));
    json["consumption"] = Json(float32Json(c.Consumption));
    json["HWErrors"] = c.HWErrors;
    json["tempBoard"] = c.TempBoard;
    json["tempChip"] = c.TempChip;
}

template <class Json>
void readChain(const Json& json, Chain& c) {
    c = {};
    readField(json, "index", c.Index);
    readField(json, "rate", c.Rate);
    readField(json, "voltage", c.Voltage);
    readField(json, "freq", c.Freq);
    readField(json, "consumption", c.Consumption);
    readField(json, "HWErrors", c.HWErrors);
    readField(json, "tempBoard", c.TempBoard);
    readField(json, "tempChip", c.TempChip);
}

template <class Json>
void writePool(Json& json, const Pool& p) {
    json = Json::object();
    json["accepted"] = p.Accepted;
    json["acceptedDiff"] = p.AcceptedDiff;
    json["priority"] = p.Priority;
    json["rejected"] = p.Rejected;
    json["rejectedDiff"] = p.RejectedDiff;
    json["diff"] = p.Diff;
    json["status"] = p.Status;
    json["stratumURL"] = p.StratumURL;
    json["url"] = p.URL;
    json["user"] = p.User;
}

template <class Json>
void readPool(const Json& json, Pool& p) {
    p = {};
    readField(json, "accepted", p.Accepted);
    readField(json, "acceptedDiff", p.AcceptedDiff);
    readField(json, "priority", p.Priority);
    readField(json, "rejected", p.Rejected);
    readField(json, "rejectedDiff", p.RejectedDiff);
    readField(json, "diff", p.Diff);
    readField(json, "status", p.Status);
    readField(json, "stratumURL", p.StratumURL);
    readField(json, "url", p.URL);
    readField(json, "user", p.User);
}

}  // namespace

nlohmann::ordered_json float32Json(float value) {
    if (!std::isfinite(value)) {
        return static_cast<double>(value);
    }
    // The float's own shortest digits, read back as the double nearest to them, so that the
    // double's shortest form is those same digits (124.1f -> 124.1, not 124.09999847).
    char text[64];
    // Scientific: the plain form would print a large whole float's exact digits (123456792)
    // instead of its shortest ones (1.2345679e+08).
    const auto written =
        std::to_chars(text, text + sizeof text - 1, value, std::chars_format::scientific);
    *written.ptr = '\0';
    const double nearest = std::strtod(text, nullptr);
    if (nearest == std::trunc(nearest) && std::fabs(nearest) < 9.2e18) {
        return static_cast<std::int64_t>(nearest);
    }
    return nearest;
}

void normalizeJsonNumbers(nlohmann::json& value) {
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (number == std::trunc(number) && std::fabs(number) <= kWholeLimit) {
            value = static_cast<std::int64_t>(number);
        }
        return;
    }
    if (value.is_structured()) {
        for (auto& element : value) {
            normalizeJsonNumbers(element);
        }
    }
}

void to_json(nlohmann::ordered_json& j, const ControlRequest& r) {
    writeRequest(j, r);
}
void from_json(const nlohmann::ordered_json& j, ControlRequest& r) {
    readRequest(j, r);
}
void to_json(nlohmann::ordered_json& j, const NetworkConfig& c) {
    writeNetwork(j, c);
}
void from_json(const nlohmann::ordered_json& j, NetworkConfig& c) {
    readNetwork(j, c);
}
void to_json(nlohmann::ordered_json& j, const Chain& c) {
    writeChain(j, c);
}
void from_json(const nlohmann::ordered_json& j, Chain& c) {
    readChain(j, c);
}
void to_json(nlohmann::ordered_json& j, const Pool& p) {
    writePool(j, p);
}
void from_json(const nlohmann::ordered_json& j, Pool& p) {
    readPool(j, p);
}

void to_json(nlohmann::json& j, const ControlRequest& r) {
    writeRequest(j, r);
}
void from_json(const nlohmann::json& j, ControlRequest& r) {
    readRequest(j, r);
}
void to_json(nlohmann::json& j, const NetworkConfig& c) {
    writeNetwork(j, c);
}
void from_json(const nlohmann::json& j, NetworkConfig& c) {
    readNetwork(j, c);
}
void to_json(nlohmann::json& j, const Chain& c) {
    writeChain(j, c);
}
void from_json(const nlohmann::json& j, Chain& c) {
    readChain(j, c);
}
void to_json(nlohmann::json& j, const Pool& p) {
    writePool(j, p);
}
void from_json(const nlohmann::json& j, Pool& p) {
    readPool(j, p);
}

}  // namespace interfaces
