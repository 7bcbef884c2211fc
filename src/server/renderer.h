#pragma once

// How every handler answers.
//
// A handler sets a status first and renders afterwards: setting a status writes nothing, so a
// handler that sets one and returns without rendering answers an empty 200. JSON answers carry
// "Content-Type: application/json" and end with a line feed; "<", ">", "&" and the two
// JavaScript line separators inside texts are written as \u escapes, so an answer is safe to
// embed in a page. Plain-text errors are the text and a line feed.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "server/http_message.h"

namespace server {

using Json = nlohmann::ordered_json;

// One request and its answer while a handler runs.
struct Exchange {
    const Request& request;
    Response& response;
    int status = 0;  // set before rendering; 0 means 200

    void setStatus(int code) { status = code; }
};

// The compact JSON text with the escapes described above.
std::string encodeJSON(const Json& document);
// The same escapes applied to compact JSON text.
std::string escapeJSONText(std::string_view compact);

// Writes the JSON answer with the status set earlier.
void renderJSON(Exchange& exchange, const Json& document);

// {"message": text} with `status`.
void renderMessage(Exchange& exchange, int status, std::string_view message);

// The standard plain-text error reply.
void plainError(Response& response, std::string_view text, int status);

// An empty list is written as null.
template <class T>
Json listOrNull(const std::vector<T>& items) {
    if (items.empty()) {
        return nullptr;
    }
    Json list = Json::array();
    for (const auto& item : items) {
        list.push_back(Json(item));
    }
    return list;
}

}  // namespace server
