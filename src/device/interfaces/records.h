#pragma once

// The records that cross the `Miner` interface. Their JSON keys are fixed: they go unchanged
// into the telemetry payload, and commands arrive from the cloud in the `ControlRequest` shape.
// Every key is always written; `Chain` and `Pool` keep their declaration order, and 32-bit floats
// are written in the shortest form that reads back as the same float (124, 88, 124.1).

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace interfaces {

// A dynamic JSON table ("config" of a command, power-supply readings): an object, or null when
// absent.
using Table = nlohmann::json;

struct ControlRequest {
    std::string Action;
    Table Config;  // null when the command carries no "config"

    bool operator==(const ControlRequest&) const = default;
};

struct NetworkConfig {
    std::string Hostname;
    bool DHCP = false;
    std::string Ipaddress;
    std::string Netmask;
    std::string Gateway;
    std::string DNSServers;

    bool operator==(const NetworkConfig&) const = default;
};

struct Chain {
    std::int16_t Index = 0;
    float Rate = 0;
    float Voltage = 0;
    float Freq = 0;
    float Consumption = 0;
    std::int64_t HWErrors = 0;
    std::int16_t TempBoard = 0;
    std::int16_t TempChip = 0;

    bool operator==(const Chain&) const = default;
};

// Per hash board, one value per chip position.
using ChipTable = std::vector<std::vector<std::int64_t>>;

// What the miner itself says of its hash boards, for telling a healthy miner from a sleeping or
// degraded one. Not part of the payload.
struct BoardReport {
    int reported = 0;  // boards the firmware lists, hashing or not
    int hashing = 0;   // of those, the ones with a rate above zero
    // The firmware's own ideal total rate, in the unit of `Chain::Rate`; unset when it gives none.
    std::optional<double> nominalRate;

    bool operator==(const BoardReport&) const = default;
};

struct Pool {
    std::int64_t Accepted = 0;
    std::string AcceptedDiff;
    std::int64_t Priority = 0;
    std::int64_t Rejected = 0;
    std::string RejectedDiff;
    std::string Diff;
    std::string Status;
    std::string StratumURL;
    std::string URL;
    std::string User;

    bool operator==(const Pool&) const = default;
};

// A 32-bit float as a JSON number in its shortest form: an integer when it is whole.
// (Magnitudes below 1e-4 or above 1e19 come out in exponent form.)
nlohmann::ordered_json float32Json(float value);

// Decoded JSON numbers are doubles in the system's model: a whole number written 1.0 or 1e3 is
// re-encoded as 1 and 1000. Rewrites whole floats (within +-2^53) as integers, recursively.
void normalizeJsonNumbers(nlohmann::json& value);

void to_json(nlohmann::ordered_json& json, const ControlRequest& request);
void from_json(const nlohmann::ordered_json& json, ControlRequest& request);
void to_json(nlohmann::ordered_json& json, const NetworkConfig& config);
void from_json(const nlohmann::ordered_json& json, NetworkConfig& config);
void to_json(nlohmann::ordered_json& json, const Chain& chain);
void from_json(const nlohmann::ordered_json& json, Chain& chain);
void to_json(nlohmann::ordered_json& json, const Pool& pool);
void from_json(const nlohmann::ordered_json& json, Pool& pool);

// Same forms for the key-sorted `nlohmann::json`.
void to_json(nlohmann::json& json, const ControlRequest& request);
void from_json(const nlohmann::json& json, ControlRequest& request);
void to_json(nlohmann::json& json, const NetworkConfig& config);
void from_json(const nlohmann::json& json, NetworkConfig& config);
void to_json(nlohmann::json& json, const Chain& chain);
void from_json(const nlohmann::json& json, Chain& chain);
void to_json(nlohmann::json& json, const Pool& pool);
void from_json(const nlohmann::json& json, Pool& pool);

}  // namespace interfaces
