#pragma once

// What the miner-API transport does to a reply between reading it and handing it to a family,
// and how large a miner's answer of each kind may be. Free of the transport's own dependencies
// so that the fuzz targets build it alone.
//
// The caps are a generous multiple of the largest answers real miners send (API replies of a few
// kilobytes, up to some 30 KB for per-chip health; web pages and REST answers about as large; a
// kernel log well under a megabyte). An answer beyond its cap, or one whose decoded form would
// be far larger than its text (see common/json_bounds.h), fails that reading alone.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

#include "common/error.h"
#include "common/json_bounds.h"

namespace cgminer {

inline constexpr std::size_t kMaxApiReplyBytes = 1024 * 1024;
inline constexpr std::size_t kMaxPageBytes = 2 * 1024 * 1024;
inline constexpr std::size_t kMaxLogBytes = 8 * 1024 * 1024;

inline constexpr common::JsonBounds kApiReplyBounds{.maxBytes = kMaxApiReplyBytes};
inline constexpr common::JsonBounds kPageBounds{.maxBytes = kMaxPageBytes};

// The reply text as the decoder gets it: NUL bytes removed, objects written back to back
// separated, invalid UTF-8 replaced by U+FFFD.
std::string repairReply(std::string raw);

// Repairs and decodes a miner-API reply into an object (an empty reply is an empty object).
// Errors begin with "failed to decode response: ".
common::Result<nlohmann::json> decodeReply(std::string raw);

// A web page or REST answer read as JSON, within `kPageBounds`; errors are the decoder's or the
// bound's text.
common::Result<nlohmann::json> decodePage(std::string_view body);

}  // namespace cgminer
