#pragma once

// Reading members of a miner's reply by the system's type rules: a member is a text only when it
// is a JSON string and a number only when it is a JSON number; a missing member is neither.
// Numbers used as text are "%f" texts (13500 -> 13500.000000); texts used as numbers are parsed
// as decimal floating-point numbers.

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "device/cgminer/api_reply.h"
#include "device/interfaces/records.h"

namespace cgminer {

using Json = nlohmann::json;

std::optional<std::string> textMember(const Json& object, std::string_view key);
std::optional<double> numberMember(const Json& object, std::string_view key);
// The text of a member that may be a text or a number ("%f" for a number).
std::optional<std::string> textOrNumberMember(const Json& object, std::string_view key);

// The first element of list `key` when it is an object.
const Json* firstObjectOf(const Json& reply, std::string_view key);

// The same readers over a decoded miner-API reply (api_reply.h).
std::optional<std::string> textMember(const ReplyValue& object, std::string_view key);
std::optional<double> numberMember(const ReplyValue& object, std::string_view key);
std::optional<std::string> textOrNumberMember(const ReplyValue& object, std::string_view key);
const ReplyValue* firstObjectOf(const ReplyValue& reply, std::string_view key);
// Member `key` of an object; null when `object` is none or has no such member.
const ReplyValue* memberOf(const ReplyValue& object, std::string_view key);

std::string formatF(double value);
// Decimal floating-point text (64-bit); the error reads like
// strconv.ParseFloat: parsing "x": invalid syntax.
common::Result<double> parseFloat(std::string_view text);
common::Result<std::int64_t> parseInt(std::string_view text);

// The web page parsed as a JSON object, or the parser's error.
common::Result<Json> parseWebObject(const std::string& body);

// Truncation toward zero, clamped to the target's range; not-a-number gives 0.
std::int64_t truncateToInt64(double value);
std::int16_t truncateToInt16(double value);
// Narrowed to single precision, clamped to its finite range (not-a-number stays).
float toFloat32(double value);

// Hash boards as the debug log writes them: [{0 13500.5 1320 525 1200 0 65 72} ...].
std::string chainsText(const std::vector<interfaces::Chain>& chains);

// The member at `path`, or null when any step is missing or not an object.
const Json* memberAt(const Json& data, std::initializer_list<std::string_view> path);
// The text at `path`, empty when it is not a text.
std::string textAt(const Json& data, std::initializer_list<std::string_view> path);

// Adds a decoder's remark to `warnings`, when the caller asked for them.
void addWarning(common::Warnings* warnings, std::string message,
                common::Warning::Level level = common::Warning::Level::warning);

// A member name formed for a chain or fan number: "chain_rate%d" with 3 -> chain_rate3.
std::string numbered(std::string_view format, int number);

}  // namespace cgminer
