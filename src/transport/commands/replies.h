#pragma once

// The reply texts of remote commands, published on the device's publish channel. They follow
// fixed templates; every value put in is escaped as JSON string content, so a reply is always
// one JSON object (an error message or a tuning profile with quotation marks in it would
// otherwise break the frame it travels in).

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"

namespace transport {

// {"<action>": "OK", "replyToId": "<id>"} or {"<action>": "Error <action>: <message>", ...}
std::string actionReply(std::string_view action, const common::Status& result, std::int64_t id);
// {"get_overclock_data": "OK", "profile": "<profile>", "replyToId": "<id>"}
std::string overclockReply(std::string_view profile, std::int64_t id);
// {"get_overclock_data": "Error get_overclock_data: <message>", "replyToId": "<id>"}
std::string overclockErrorReply(const common::Error& error, std::int64_t id);

// `text` as the content of a JSON string, without the quotation marks.
std::string jsonStringContent(std::string_view text);

}  // namespace transport
