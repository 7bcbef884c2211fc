#pragma once

// A miner's uptime as the drivers write it ("1w 2d 3h 4m 5s", "45s") in seconds.

#include <cstdint>
#include <optional>
#include <string_view>

namespace server {

// Nothing for a text that is not a run of <number><w|d|h|m|s> fields.
std::optional<std::int64_t> uptimeSeconds(std::string_view text);

}  // namespace server
