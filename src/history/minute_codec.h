#pragma once

// One minute of the history as the store keeps it: a little-endian blob.
//   u8 version (1)
//   u32 miners, then per miner: i64 id, i64 last seen (ms), f32 rate (H/s), i16 hottest chip,
//       u16 power, u16 slowest fan, u8 state
//   u32 totals, then per total: u8 length and the algorithm's bytes, f64 rate, f64 power,
//       u32 miners, u32 hashing

#include <optional>
#include <string>
#include <string_view>

#include "history/history.h"

namespace history {

std::string encodeMinute(const Minute& minute);
// Nothing for a blob of another version, or cut short.
std::optional<Minute> decodeMinute(std::int64_t minute, std::string_view blob);

}  // namespace history
