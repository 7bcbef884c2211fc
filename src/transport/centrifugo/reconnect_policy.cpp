/*
 * Decides, from a close frame, a disconnect push or a connect error, whether a link is tried
 * again, and computes the wait before the next try. The functions keep no state, so the caller
 * counts the attempts and supplies the random draw.
 */
#include "transport/centrifugo/reconnect_policy.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace transport::centrifugo {

namespace {
constexpr std::uint32_t kTokenExpired = 109;
}

bool isTerminalCode(std::uint32_t code) {
    return (code >= 3500 && code <= 3999) || (code >= 4500 && code <= 4999);
}

LinkEnd linkEndFromClose(ProtocolVersion version, std::uint32_t code, std::string_view reason) {
    if (version == ProtocolVersion::V2) {
        return LinkEnd{
            .code = code, .reason = std::string(reason), .reconnect = !isTerminalCode(code)};
    }
    // With exceptions off, text that is not JSON parses to a discarded value, which is not an
    // object and so falls through to the last return.
    auto parsed = nlohmann::json::parse(reason, nullptr, false);
    if (parsed.is_object() && parsed.contains("reconnect") && parsed["reconnect"].is_boolean()) {
        // A missing "reason" key reads as null here, so the raw text is reported instead.
        const auto& text = parsed["reason"];
        return LinkEnd{.code = code,
                       .reason = text.is_string() ? text.get<std::string>() : std::string(reason),
                       .reconnect = parsed["reconnect"].get<bool>()};
    }
    return LinkEnd{.code = code, .reason = std::string(reason), .reconnect = true};
}

LinkEnd linkEndFromPush(ProtocolVersion version, const DisconnectPush& push) {
    // A v2 push is judged by its code alone; a v1 push without the flag reconnects.
    const bool reconnect =
        version == ProtocolVersion::V2 ? !isTerminalCode(push.code) : push.reconnect.value_or(true);
    return LinkEnd{.code = push.code, .reason = push.reason, .reconnect = reconnect};
}

bool reconnectAfterConnectError(ProtocolVersion version, const ReplyError& error) {
    return version == ProtocolVersion::V1 || error.temporary || error.code == kTokenExpired;
}

std::chrono::milliseconds backoffDelay(unsigned attempt, std::chrono::milliseconds min,
                                       std::chrono::milliseconds max, double random01) {
    // With min 1000, max 20000 and attempt 3 the ceiling is 8000, and a draw of 0.5 gives 4500;
    // attempt 5 would reach 32000 and is cut to 20000.
    const double ceiling =
        std::min<double>(static_cast<double>(max.count()),
                         static_cast<double>(min.count()) * std::pow(2.0, std::min(attempt, 30u)));
    const double floor = static_cast<double>(std::min(min, max).count());
    const double drawn = floor + std::clamp(random01, 0.0, 1.0) * std::max(0.0, ceiling - floor);
    return std::chrono::milliseconds(static_cast<std::int64_t>(drawn));
}

}  // namespace transport::centrifugo
