#include "transport/centrifugo/ws_url.h"

#include <algorithm>

namespace transport::centrifugo {

common::Result<WsUrl> parseWsUrl(std::string_view url) {
    WsUrl parsed;
    std::string_view rest;
    if (url.starts_with("wss://")) {
        parsed.tls = true;
        rest = url.substr(6);
    } else if (url.starts_with("ws://")) {
        rest = url.substr(5);
    } else {
        return common::fail("real-time URL must start with ws:// or wss://: " + std::string(url));
    }
    const auto slash = std::min(rest.find('/'), rest.find('?'));
    std::string_view authority = rest.substr(0, slash);
    parsed.target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    if (parsed.target.starts_with('?')) {
        parsed.target.insert(0, "/");
    }
    if (authority.find('@') != std::string_view::npos) {
        return common::fail("real-time URL must not carry credentials");
    }
    std::string_view port;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) {
            return common::fail("bad IPv6 address in real-time URL");
        }
        parsed.host = std::string(authority.substr(1, close - 1));
        auto after = authority.substr(close + 1);
        if (after.starts_with(':')) {
            port = after.substr(1);
        } else if (!after.empty()) {
            return common::fail("bad host in real-time URL");
        }
    } else {
        const auto colon = authority.find(':');
        parsed.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            port = authority.substr(colon + 1);
        }
    }
    if (parsed.host.empty()) {
        return common::fail("real-time URL has no host");
    }
    if (port.empty()) {
        parsed.port = parsed.tls ? "443" : "80";
    } else if (port.size() > 5 || !std::all_of(port.begin(), port.end(),
                                               [](char c) { return c >= '0' && c <= '9'; })) {
        return common::fail("bad port in real-time URL");
    } else {
        parsed.port = std::string(port);
    }
    return parsed;
}

std::string addQuery(const std::string& target, std::string_view parameter) {
    const auto fragment = target.find('#');
    std::string base = target.substr(0, fragment);
    base += base.find('?') == std::string::npos ? '?' : '&';
    base += parameter;
    if (fragment != std::string::npos) {
        base += target.substr(fragment);
    }
    return base;
}

}  // namespace transport::centrifugo
