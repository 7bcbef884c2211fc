#include "server/request_guard.h"

#include <openssl/crypto.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <cctype>

namespace server {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool isAddressLiteral(std::string_view text) {
    boost::system::error_code error;
    boost::asio::ip::make_address(std::string(text), error);
    return !error;
}

bool allDigits(std::string_view text) {
    return !text.empty() &&
           std::ranges::all_of(text, [](unsigned char c) { return std::isdigit(c) != 0; });
}

// The host part of a Host header, or nothing when the header is malformed.
std::optional<std::string_view> hostPart(std::string_view header) {
    if (header.starts_with('[')) {
        const auto close = header.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        const auto rest = header.substr(close + 1);
        if (!rest.empty() && !(rest.front() == ':' && allDigits(rest.substr(1)))) {
            return std::nullopt;
        }
        return header.substr(1, close - 1);
    }
    const auto colon = header.find(':');
    if (colon == std::string_view::npos) {
        return header;
    }
    if (header.find(':', colon + 1) != std::string_view::npos) {
        return header;  // an IPv6 address without brackets: judged as a literal
    }
    if (!allDigits(header.substr(colon + 1))) {
        return std::nullopt;
    }
    return header.substr(0, colon);
}

bool sameKey(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool isStored(const database::TokenList& stored, std::string_view key) {
    return !key.empty() && std::ranges::any_of(stored.tokens, [&](const database::Token& token) {
        return sameKey(token.Key, key);
    });
}

}  // namespace

bool isLoopbackAddress(std::string_view remoteAddress) {
    boost::system::error_code error;
    const auto address = boost::asio::ip::make_address(std::string(remoteAddress), error);
    if (error) {
        return false;
    }
    if (address.is_v6()) {
        const auto v6 = address.to_v6();
        return v6.is_loopback() ||
               (v6.is_v4_mapped() &&
                boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).is_loopback());
    }
    return address.is_loopback();
}

bool hostAllowed(std::string_view hostHeader, std::string_view machineName) {
    if (hostHeader.empty()) {
        return true;
    }
    const auto host = hostPart(hostHeader);
    if (!host || host->empty()) {
        return false;
    }
    if (isAddressLiteral(*host)) {
        return true;
    }
    auto name = lower(*host);
    if (name.ends_with('.')) {
        name.pop_back();
    }
    if (name == "localhost") {
        return true;
    }
    const auto machine = lower(machineName);
    if (machine.empty()) {
        return false;
    }
    const auto shortName = machine.substr(0, machine.find('.'));
    return name == machine || name == shortName || name == shortName + ".local";
}

bool originAllowed(std::string_view method, std::string_view origin, std::string_view authority) {
    const bool changesState =
        method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
    if (!changesState || origin.empty()) {
        return true;
    }
    return lower(origin) == "http://" + lower(authority);
}

bool gatePasses(const database::TokenList& stored, const GateRequest& request) {
    if (stored.error || stored.tokens.empty()) {
        return false;
    }
    if (request.loopback) {
        return true;
    }
    return isStored(stored, request.apiToken) ||
           (request.sessionKey && isStored(stored, *request.sessionKey));
}

std::string machineHostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return name;
}

}  // namespace server
