#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace transport::centrifugo {

// A "ws://" or "wss://" URL taken apart for dialling.
struct WsUrl {
    bool tls = false;
    std::string host;    // without brackets for IPv6 literals
    std::string port;    // "80" / "443" when the URL names none
    std::string target;  // path and query, at least "/"

    bool operator==(const WsUrl&) const = default;
};

common::Result<WsUrl> parseWsUrl(std::string_view url);

// `target` with one more query parameter ("name=value").
std::string addQuery(const std::string& target, std::string_view parameter);

}  // namespace transport::centrifugo
