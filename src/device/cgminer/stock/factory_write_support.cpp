#include "device/cgminer/stock/factory_write_support.h"

#include <iostream>
#include <syncstream>

#include "common/go_format.h"

namespace cgminer {

void traceLine(std::string_view text) {
    std::osyncstream(std::cout) << text << '\n';
}

void traceAnswer(std::string_view label, const common::Result<std::string>& answer) {
    const std::string body = answer ? *answer : std::string();
    std::string line;
    if (label.empty()) {
        line = answer ? common::Sprintln(body) : common::Sprintln(body, answer.error());
    } else {
        line =
            answer ? common::Sprintln(label, body) : common::Sprintln(label, body, answer.error());
    }
    traceLine(line);
}

Json rawBody(std::string text) {
    return Json{{"text", std::move(text)}};
}

std::string compactJson(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string jsonString(std::string_view text) {
    return compactJson(Json(std::string(text)));
}

common::Result<std::string> requiredText(const Json& object, std::string_view key,
                                         std::string_view operation, std::string_view path) {
    if (object.is_object()) {
        const auto found = object.find(key);
        if (found != object.end() && found->is_string()) {
            return found->get<std::string>();
        }
    }
    return common::fail(std::string(operation) + " error: " + std::string(path) +
                        " not found or not a string");
}

}  // namespace cgminer
