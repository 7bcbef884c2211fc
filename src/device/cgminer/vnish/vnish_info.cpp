// Readings of the VNish information page (/api/v1/info): model, firmware version, MAC address and
// the time since boot.

#include <charconv>
#include <optional>
#include <string_view>

#include "device/cgminer/reply_values.h"
#include "device/cgminer/vnish/vnish_decoders.h"
#include "device/cgminer/vnish/vnish_members.h"

namespace cgminer::vnish {
namespace {

void skipBlanks(std::string_view& text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
}

std::optional<std::int64_t> leadingNumber(std::string_view& text) {
    skipBlanks(text);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || value < 0 || value > 1'000'000) {
        return std::nullopt;
    }
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

bool consume(std::string_view& text, std::string_view word) {
    skipBlanks(text);
    if (!text.starts_with(word)) {
        return false;
    }
    text.remove_prefix(word.size());
    return true;
}

// The firmware's `uptime` forms: "H:MM", "M min", each optionally after "D day(s),".
std::optional<std::int64_t> uptimeSeconds(std::string_view text) {
    std::int64_t seconds = 0;
    auto number = leadingNumber(text);
    if (!number) {
        return std::nullopt;
    }
    if (consume(text, "day")) {
        consume(text, "s");
        seconds += *number * 86400;
        if (!consume(text, ",")) {
            skipBlanks(text);
            return text.empty() ? std::optional(seconds) : std::nullopt;
        }
        number = leadingNumber(text);
        if (!number) {
            return std::nullopt;
        }
    }
    if (consume(text, "min")) {
        seconds += *number * 60;
    } else if (consume(text, ":")) {
        const auto minutes = leadingNumber(text);
        if (!minutes || *minutes > 59) {
            return std::nullopt;
        }
        seconds += *number * 3600 + *minutes * 60;
    } else {
        return std::nullopt;
    }
    skipBlanks(text);
    return text.empty() ? std::optional(seconds) : std::nullopt;
}

}  // namespace

common::Result<std::string> deviceTypeFrom(const Json& info) {
    if (auto model = textMember(info, "miner")) {
        return *model;
    }
    return common::fail("miner info not found");
}

common::Result<std::string> firmwareVersionFrom(const Json& info) {
    if (auto version = textMember(info, "fw_version")) {
        return *version;
    }
    return common::fail("vnishGetFirmwareVersion error: fw_version not found");
}

common::Result<std::string> macAddressFrom(const Json& info) {
    const Json* system = objectMember(info, "system");
    if (!system) {
        return common::fail("system not found");
    }
    const Json* network = objectMember(*system, "network_status");
    if (!network) {
        return common::fail("network_status not found");
    }
    if (auto mac = textMember(*network, "mac")) {
        return *mac;
    }
    return common::fail("mac not found");
}

common::Result<std::int64_t> uptimeSecondsFrom(const Json& info) {
    const Json* system = objectMember(info, "system");
    const auto text = system ? textMember(*system, "uptime") : std::nullopt;
    if (!text) {
        return common::fail("uptime not found");
    }
    if (auto seconds = uptimeSeconds(*text)) {
        return *seconds;
    }
    return common::fail("uptime not understood: " + *text);
}

}  // namespace cgminer::vnish
