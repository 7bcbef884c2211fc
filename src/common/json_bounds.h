#pragma once

// Bounds on JSON texts that come from outside (miners, the cloud) before a decoder builds them
// in memory. A decoded value costs far more than its text: "{}" is two bytes of text and some
// eighty bytes as a decoded object, so a reply of a few megabytes of empty objects would cost
// gigabytes. `checkJsonShape` reads the text once, without allocating, and refuses it when its
// decoded form would be too large or too deep; `decodeBounded` checks and then decodes.
//
// The estimate: 16 bytes per value, 64 more per container, string and member name. Recorded
// miner replies estimate at four to nine times their length, a list of small numbers at eight;
// the default allows sixteen times plus a margin, so that only texts built to explode (a list of
// empty objects estimates at 27 times) are refused.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

#include "common/error.h"

namespace common {

struct JsonBounds {
    std::size_t maxBytes = 1024 * 1024;
    // Values (members, list elements and the top one) the text may hold.
    std::size_t maxElements = 100'000;
    // Objects and lists inside each other.
    std::size_t maxDepth = 32;
    // Estimated decoded size at most maxBytesFactor times the text's length plus the margin.
    std::size_t maxBytesFactor = 16;
    std::size_t marginBytes = 64 * 1024;
};

// Why `text` may not be decoded ("reply larger than 1048576 bytes", "reply has more than 100000
// elements", "reply nested deeper than 32 levels", "reply would take 123456 bytes decoded"), or
// nothing. Malformed JSON passes: the decoder reports it.
Status checkJsonShape(std::string_view text, const JsonBounds& bounds);

// Checks the shape and decodes; a decoder failure is the decoder's own message.
Result<nlohmann::json> decodeBounded(std::string_view text, const JsonBounds& bounds);

// Whether `text` is one JSON value, blanks around it allowed (RFC 8259, valid UTF-8): a read
// that builds nothing, for texts checked before they are sent on.
bool isJson(std::string_view text);

}  // namespace common
