#pragma once

// A request and its answer as the router and the handlers see them, apart from the wire: header
// fields exactly as the client sent them (nothing decoded), the path percent-decoded and without
// its query, the whole body.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/async.h"

namespace server {

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method;
    std::string path;
    std::string query;  // the raw text after "?", without any fragment
    HeaderFields headers;
    std::string body;
    std::string remoteAddress;

    // The first value of the field `name` (case ignored); empty when there is none.
    std::string header(std::string_view name) const;
    // How many times the field `name` occurs.
    std::size_t count(std::string_view name) const;
    // The first value of the query parameter `name`, percent-decoded ("+" is a blank); nothing
    // when absent or malformed.
    std::optional<std::string> parameter(std::string_view name) const;
};

struct Response {
    int status = 200;
    HeaderFields headers;
    std::string body;
    // Set by a handler whose answer is made later, on the event loop, so that no request thread
    // waits for it (a registration waiting for its miners). It fills the response; `stopping`
    // turns true when the service shuts down, and the answer should then be made at once.
    std::function<asio::awaitable<void>(Response&, std::function<bool()> stopping)> finishOnLoop;

    // Sets the field `name`, replacing any value it had.
    void setHeader(std::string_view name, std::string value);
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    void setContent(std::string content, std::string_view contentType);
};

// The path of a request target ("/assets/a.js?v=2" → "/assets/a.js"), percent-decoded. Nothing
// for a target that is not a path, or with a broken escape.
std::optional<std::string> pathOfTarget(std::string_view target);
// The raw query of a request target ("/a?b=1#c" → "b=1").
std::string queryOfTarget(std::string_view target);

}  // namespace server
