#pragma once

// Pieces of the state collection that need no miner: the settings summary "minerConfig" and
// the log tails.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "device/interfaces/records.h"

namespace device {

inline constexpr std::size_t kLogTailBytes = 2000;
// Pool passwords never leave the agent; the summary shows this in their place.
inline constexpr std::string_view kPoolPasswordPlaceholder = "vetra";

// False for the firmware's own developer-fee pool (URL "devfee" in any case) and for an unused
// slot (URL and user both empty).
bool isListedPool(const interfaces::Pool& pool);

// {"pools": [{"pass", "url", "user"} per listed pool, in order] or null when none is listed,
//  "string": "string"}. The LED and cooling steps add "ledOn" and "liquidCooling".
nlohmann::json buildMinerConfig(const std::vector<interfaces::Pool>& pools);

// The last `limit` bytes of `text` (counted in bytes: a character at the cut is split).
std::string logTail(std::string text, std::size_t limit = kLogTailBytes);

}  // namespace device
