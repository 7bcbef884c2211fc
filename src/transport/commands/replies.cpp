#include "transport/commands/replies.h"

#include <nlohmann/json.hpp>

#include "common/go_format.h"

namespace transport {

std::string jsonStringContent(std::string_view text) {
    const std::string quoted = nlohmann::json(std::string(text))
                                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return quoted.substr(1, quoted.size() - 2);
}

std::string actionReply(std::string_view action, const common::Status& result, std::int64_t id) {
    const std::string name = jsonStringContent(action);
    if (result) {
        return common::Sprintf("{\"%s\": \"OK\", \"replyToId\": \"%d\"}", name, id);
    }
    return common::Sprintf("{\"%s\": \"Error %s: %v\", \"replyToId\": \"%d\"}", name, name,
                           jsonStringContent(result.error().message), id);
}

std::string overclockReply(std::string_view profile, std::int64_t id) {
    return common::Sprintf(
        "{\"get_overclock_data\": \"OK\", \"profile\": \"%s\", \"replyToId\": \"%d\"}",
        jsonStringContent(profile), id);
}

std::string overclockErrorReply(const common::Error& error, std::int64_t id) {
    return common::Sprintf(
        "{\"get_overclock_data\": \"Error get_overclock_data: %v\", \"replyToId\": \"%d\"}",
        jsonStringContent(error.message), id);
}

}  // namespace transport
