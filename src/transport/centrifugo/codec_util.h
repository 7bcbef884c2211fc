#pragma once

// Small JSON helpers shared by the two codecs.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace transport::centrifugo::detail {

using Json = nlohmann::ordered_json;

// A JSON string literal for `text` (invalid UTF-8 is replaced, never thrown on).
std::string quote(std::string_view text);

// Parses every non-empty line of `message` as a JSON object.
common::Result<std::vector<Json>> parseLines(std::string_view message);

// Members read leniently: absent or mistyped members give the zero value.
const Json* member(const Json& object, std::string_view key);
std::uint32_t uintMember(const Json& object, std::string_view key);
std::string textMember(const Json& object, std::string_view key);
bool boolMember(const Json& object, std::string_view key);
// Compact text of a member's value; "null" when it is absent.
std::string dumpMember(const Json& object, std::string_view key);

}  // namespace transport::centrifugo::detail
