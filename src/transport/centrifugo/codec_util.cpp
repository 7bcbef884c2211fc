#include "transport/centrifugo/codec_util.h"

#include "common/json_bounds.h"

namespace transport::centrifugo::detail {

std::string quote(std::string_view text) {
    return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

common::Result<std::vector<Json>> parseLines(std::string_view message) {
    std::vector<Json> objects;
    while (!message.empty()) {
        const auto end = message.find('\n');
        auto line = message.substr(0, end);
        message = end == std::string_view::npos ? std::string_view{} : message.substr(end + 1);
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) {
            continue;
        }
        // A frame is at most the WebSocket's message limit; its shape is bounded here.
        const bool bounded = common::checkJsonShape(line, {.maxBytes = line.size()}).has_value();
        auto object = bounded ? Json::parse(line, nullptr, false) : Json(nullptr);
        if (!bounded || object.is_discarded() || !object.is_object()) {
            return common::fail(
                "bad frame from server: " +
                std::string(line.substr(0, std::min<std::size_t>(line.size(), 80))));
        }
        objects.push_back(std::move(object));
    }
    return objects;
}

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::uint32_t uintMember(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (value == nullptr || !value->is_number_integer() || value->get<std::int64_t>() < 0) {
        return 0;
    }
    return static_cast<std::uint32_t>(value->get<std::uint64_t>());
}

std::string textMember(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string{};
}

bool boolMember(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

std::string dumpMember(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value == nullptr ? std::string("null")
                            : value->dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace transport::centrifugo::detail
