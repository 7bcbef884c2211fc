#pragma once

// The cloud's command parameters (the "config" of a change command) checked and read before
// anything is sent to the miner. The keys are the stock family's where the meaning is the same:
// "pools" [{url, user, pass}], "protocol" with "ip", "mask", "gateway", "dnsservers", and
// "current", "new", "confirm". Tuning takes one of {"power_mode": "low"|"normal"|"high"},
// {"power_limit": watts} or {"percent": 0-100}.
//
// Errors read "<operation> error: <what>", e.g. "whatsminerChangeMinerConfig error:
// pools[1].url not found or not a string".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "device/interfaces/records.h"

namespace whatsminer {

inline constexpr std::size_t kMaxPools = 3;
inline constexpr std::size_t kMaxPasswordBytes = 8;

struct PoolSetting {
    std::string url;
    std::string user;
    std::string pass;
};
// One to three pools, each with the texts url, user and pass (none holding a control
// character).
common::Result<std::vector<PoolSetting>> poolsRequest(const interfaces::Table& config,
                                                      std::string_view operation);

struct NetworkSetting {
    bool dhcp = true;
    std::string ip;
    std::string mask;
    std::string gateway;
    std::vector<std::string> dns;         // at least one for a static address
    std::optional<std::string> hostname;  // "hostname" when the command names one
};
// "protocol" "dhcp", or "static" with dotted IPv4 texts "ip", "mask", "gateway" and
// "dnsservers" (one or more, separated by commas). A "hostname" sent with a static address must
// be a host name: letters, digits, "-", "_" and ".", beginning with a letter or digit, at most 63
// bytes.
common::Result<NetworkSetting> networkRequest(const interfaces::Table& config,
                                              std::string_view operation);

struct PasswordChange {
    std::string current;
    std::string next;
};
// "current" and "new" (and "confirm", when given, equal to "new"); the new password is what the
// firmware takes: 1 to 8 bytes of letters, digits and "_".
common::Result<PasswordChange> passwordRequest(const interfaces::Table& config,
                                               std::string_view operation);

struct TuningChange {
    enum class Kind { PowerMode, PowerLimit, Percent };
    Kind kind = Kind::PowerMode;
    std::string powerMode;   // low, normal, high
    std::int64_t value = 0;  // watts or percent
};
common::Result<TuningChange> tuningRequest(const interfaces::Table& config,
                                           std::string_view operation);

bool isDottedIPv4(std::string_view text);

}  // namespace whatsminer
