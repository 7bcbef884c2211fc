#pragma once

// The two generations of the Centrifugo client protocol and the setting that picks one.

#include <string_view>

#include "common/error.h"

namespace transport::centrifugo {

// V2: servers from v4 on ({"id":1,"connect":{...}} commands, server pings).
// V1: older servers ({"id":1,"method":0,"params":{...}} commands, client pings).
enum class ProtocolVersion { V1, V2 };

// The setting: a fixed version, or Auto, which learns the version from the first connect and keeps
// it.
enum class ProtocolMode { V2, V1, Auto };

// "v2", "v1" or "auto" (the values of --realtime-protocol).
common::Result<ProtocolMode> parseProtocolMode(std::string_view text);
std::string_view protocolName(ProtocolVersion version);

}  // namespace transport::centrifugo
