#pragma once

// What the families' write operations share: the standard-output trace of a web request's
// answer, raw-text and JSON bodies, and reading the texts and pools a command needs from its
// config.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "device/cgminer/cgminer.h"
#include "device/cgminer/reply_values.h"

namespace cgminer {

// One trace line on standard output: the label (if any), the response text and the request's
// error (if any), separated by blanks.
void traceAnswer(std::string_view label, const common::Result<std::string>& answer);
void traceLine(std::string_view text);

// A data table whose "text" the web transport sends verbatim as the request body.
Json rawBody(std::string text);

// Compact JSON of `value` (object members in key order); invalid UTF-8 is replaced, never thrown.
std::string compactJson(const Json& value);
// A text as a JSON string, quotes included.
std::string jsonString(std::string_view text);

// The text member `key` of `object`, or "<operation> error: <name> not found or not a string"
// where <name> is `path` (the member as the command's author would look for it: pools[0].url).
common::Result<std::string> requiredText(const Json& object, std::string_view key,
                                         std::string_view operation, std::string_view path);

inline constexpr std::size_t kPoolCount = 3;

struct PoolSetting {
    std::string url;
    std::string user;
    std::string pass;
};

// The first three pools of a command's "pools" ({url, user, pass}, each a text); anything
// missing fails before the miner is contacted: "<operation> error: pools must be a list of at
// least 3 pools", "... pools[1] is not an object", "... pools[1].url not found or not a string".
common::Result<std::array<PoolSetting, kPoolCount>> firstThreePools(const Json& config,
                                                                    std::string_view operation);

}  // namespace cgminer
