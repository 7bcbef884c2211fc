#pragma once

// When a lost real-time link is re-established, and how long the client waits before it tries.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "transport/centrifugo/codec.h"

namespace transport::centrifugo {

// How a link ended, as the client reports it in its disconnect event.
struct LinkEnd {
    std::uint32_t code = 0;  // the close or disconnect code; 0 when the transport just failed
    std::string reason;
    bool reconnect = true;

    bool operator==(const LinkEnd&) const = default;
};

// v2 splits disconnect codes into ranges: 3500-3999 and 4500-4999 end the client for good.
bool isTerminalCode(std::uint32_t code);

// The peer's WebSocket close frame. v2 decides by code; v1 sends a JSON reason
// {"reason":"...","reconnect":false} whose flag decides (a reason that is not such JSON, such
// as a bare transport close, reconnects).
LinkEnd linkEndFromClose(ProtocolVersion version, std::uint32_t code, std::string_view reason);
LinkEnd linkEndFromPush(ProtocolVersion version, const DisconnectPush& push);

// A connect command answered with an error while reconnecting: v2 keeps trying on temporary
// errors and an expired token (109); v1 always keeps trying.
bool reconnectAfterConnectError(ProtocolVersion version, const ReplyError& error);

// Jittered exponential backoff: attempt 0 waits `min`, attempt n a uniformly drawn time in
// [min, min * 2^n], never more than `max`. `random01` is a draw from [0, 1).
std::chrono::milliseconds backoffDelay(unsigned attempt, std::chrono::milliseconds min,
                                       std::chrono::milliseconds max, double random01);

}  // namespace transport::centrifugo
