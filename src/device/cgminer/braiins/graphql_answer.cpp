#include "device/cgminer/braiins/graphql_answer.h"

#include <algorithm>

#include "device/cgminer/reply_decode.h"

namespace cgminer::graphql {
namespace {

std::string prefix(const std::string& url) {
    return "Post \"" + url + "\": ";
}

Failure failure(std::string text, std::vector<std::string> messages = {}) {
    return {common::Error{std::move(text)}, std::move(messages)};
}

// An error without a text message is shown as its JSON.
std::string messageOf(const Data& error) {
    if (error.is_object()) {
        const auto message = error.find("message");
        if (message != error.end() && message->is_string()) {
            return message->get<std::string>();
        }
    }
    return error.dump(-1, ' ', false, Data::error_handler_t::replace);
}

}  // namespace

common::Result<std::string> requestBody(const Operation& operation) {
    Variables body = Variables::object();
    body["query"] = operation.document;
    if (!operation.variables.is_null()) {
        body["variables"] = operation.variables;
    }
    try {
        return body.dump();
    } catch (const Variables::exception&) {
        // The encoder's own text quotes the offending byte, which may belong to a password.
        return common::fail("the request's variables are not valid UTF-8");
    }
}

Answer decodeAnswer(const std::string& url, long status, const std::string& body) {
    if (status != 200) {
        return std::unexpected(failure(prefix(url) + "status " + std::to_string(status)));
    }
    if (auto shape = common::checkJsonShape(body, kPageBounds); !shape) {
        return std::unexpected(failure(prefix(url) + shape.error().message));
    }
    Data answer = Data::parse(body, nullptr, false);
    if (answer.is_discarded() || !answer.is_object()) {
        return std::unexpected(failure(prefix(url) + "the answer is not a JSON object"));
    }
    const auto errors = answer.find("errors");
    if (errors != answer.end() && !errors->is_null() && (!errors->is_array() || !errors->empty())) {
        std::vector<std::string> messages;
        if (errors->is_array()) {
            std::ranges::transform(*errors, std::back_inserter(messages), messageOf);
        } else {
            messages.push_back(messageOf(*errors));
        }
        std::string text;
        for (const auto& message : messages) {
            text += (text.empty() ? "" : "; ") + message;
        }
        return std::unexpected(failure(std::move(text), std::move(messages)));
    }
    const auto data = answer.find("data");
    if (data == answer.end() || data->is_null()) {
        return Data::object();
    }
    if (!data->is_object()) {
        return std::unexpected(failure(prefix(url) + "the answer's data is not an object"));
    }
    return std::move(*data);
}

bool isUnauthorized(const Failure& failure) {
    return std::ranges::find(failure.messages, kUnauthorized) != failure.messages.end();
}

}  // namespace cgminer::graphql
