#include "device/cgminer/stock/factory_write_support.h"

#include "logger/stdout.h"

namespace cgminer {

void traceLine(std::string_view text) {
    logger::Println(text);
}

void traceAnswer(std::string_view label, const common::Result<std::string>& answer) {
    // The failed request's body is empty: "<label>  <error>", as the blank-joined line has it.
    if (label.empty()) {
        answer ? logger::Println(*answer) : logger::Println("", answer.error());
    } else if (answer) {
        logger::Println(label, *answer);
    } else {
        logger::Println(label, "", answer.error());
    }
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
