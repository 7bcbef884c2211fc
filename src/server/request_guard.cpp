/*
 * Judges whether a request may come in, from its Host and Origin headers, its peer address and the
 * keys it carries. gateRequestOf gathers the address and the keys, and gatePasses weighs them
 * against the stored tokens; the host and origin checks stand apart from that pair. Nothing here
 * keeps state, and input that cannot be parsed leads to a refusal or an empty value.
 */
#include "server/request_guard.h"

#include <openssl/crypto.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <cctype>

#include "server/sessions.h"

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
    // all_of is true for an empty range, hence the separate test.
    return !text.empty() &&
           std::ranges::all_of(text, [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool isNameCharacter(unsigned char c) {
    return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_';
}

// The host part of a Host header, or nothing when the header is malformed.
std::optional<std::string_view> hostPart(std::string_view header) {
    std::string_view host = header;
    std::string_view port;
    // Brackets set an IPv6 address apart from its port: "[::1]:8080" gives host "::1" and port
    // "8080".
    if (header.starts_with('[')) {
        const auto close = header.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        host = header.substr(1, close - 1);
        const auto rest = header.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                return std::nullopt;
            }
            port = rest.substr(1);
            if (port.empty()) {
                return std::nullopt;
            }
        }
        // An IPv6 literal; a zone ("%eth0") has no place in a Host header.
        if (host.find('%') != std::string_view::npos || host.find(':') == std::string_view::npos ||
            !isAddressLiteral(host)) {
            return std::nullopt;
        }
    } else {
        // Splits at the first colon, so an IPv6 address without brackets fails: "::1" leaves an
        // empty host, and "fe80::1" leaves the port ":1", which is not all digits.
        if (const auto colon = header.find(':'); colon != std::string_view::npos) {
            host = header.substr(0, colon);
            port = header.substr(colon + 1);
            if (port.empty()) {
                return std::nullopt;
            }
        }
        if (host.empty() || !std::ranges::all_of(host, isNameCharacter)) {
            return std::nullopt;
        }
    }
    // The port is checked for form only and then dropped. An empty one here means the header had
    // none, since a bare trailing colon was refused above.
    if (!port.empty() && (port.size() > 5 || !allDigits(port))) {
        return std::nullopt;
    }
    return host;
}

bool sameKey(std::string_view a, std::string_view b) {
    // CRYPTO_memcmp takes one length for both buffers, so sizes must match first. Its running time
    // does not depend on where the contents differ.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

bool isLoopbackAddress(std::string_view remoteAddress) {
    boost::system::error_code error;
    const auto address = boost::asio::ip::make_address(std::string(remoteAddress), error);
    // An address that cannot be parsed counts as remote, the stricter answer.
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

HostVerdict judgeHost(std::string_view hostHeader, std::string_view machineName) {
    const auto host = hostPart(hostHeader);
    if (!host) {
        return HostVerdict::Malformed;
    }
    // A literal address involves no name lookup, so no foreign DNS name can be behind it.
    if (isAddressLiteral(*host)) {
        return HostVerdict::Allowed;
    }
    auto name = lower(*host);
    // One trailing dot marks a fully qualified name: "localhost." equals "localhost".
    if (name.ends_with('.')) {
        name.pop_back();
    }
    if (name == "localhost") {
        return HostVerdict::Allowed;
    }
    const auto machine = lower(machineName);
    // Without this return, the host "." would be trimmed to an empty name and match the empty
    // machine name.
    if (machine.empty()) {
        return HostVerdict::Foreign;
    }
    // For the machine "rig.lan" the accepted names are "rig.lan", "rig" and "rig.local". Without a
    // dot, find gives npos and substr keeps the whole name.
    const auto shortName = machine.substr(0, machine.find('.'));
    return name == machine || name == shortName || name == shortName + ".local"
               ? HostVerdict::Allowed
               : HostVerdict::Foreign;
}

bool originAllowed(std::string_view method, std::string_view origin, std::string_view authority) {
    const bool changesState =
        method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
    // Clients other than browsers usually send no Origin, so its absence passes.
    if (!changesState || origin.empty()) {
        return true;
    }
    return lower(origin) == "http://" + lower(authority);
}

bool gatePasses(const database::TokenList& stored, const GateRequest& request) {
    // Comes before the loopback test, so local requests are refused too while the tokens are
    // unreadable or none is stored.
    if (stored.error || stored.tokens.empty()) {
        return false;
    }
    if (request.loopback) {
        return true;
    }
    return isStoredKey(stored, request.apiToken) ||
           (request.sessionKey && isStoredKey(stored, *request.sessionKey));
}

std::string bearerKey(std::string_view authorization) {
    constexpr std::string_view kScheme = "bearer";
    const auto begin = authorization.find_first_not_of(" \t");
    if (begin == std::string_view::npos) {
        return {};
    }
    authorization.remove_prefix(begin);
    // The size test comes first because the separator is read at index kScheme.size(). "Bearer
    // abc" passes; "Bearerabc" does not.
    if (authorization.size() <= kScheme.size() ||
        lower(authorization.substr(0, kScheme.size())) != kScheme ||
        (authorization[kScheme.size()] != ' ' && authorization[kScheme.size()] != '\t')) {
        return {};
    }
    auto key = authorization.substr(kScheme.size());
    const auto first = key.find_first_not_of(" \t");
    const auto last = key.find_last_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    // Blanks around the key are cut: "Bearer  abc " yields "abc".
    return std::string(key.substr(first, last - first + 1));
}

bool isStoredKey(const database::TokenList& stored, std::string_view key) {
    // An empty key never matches, not even a stored token whose Key is empty.
    return !key.empty() && std::ranges::any_of(stored.tokens, [&](const database::Token& token) {
        return sameKey(token.Key, key);
    });
}

GateRequest gateRequestOf(const Request& request, Sessions* sessions) {
    GateRequest gate{.loopback = isLoopbackAddress(request.remoteAddress),
                     .apiToken = request.header("X-API-TOKEN")};
    // X-API-TOKEN takes precedence; the Authorization header is read only when it is missing or
    // empty.
    if (gate.apiToken.empty()) {
        gate.apiToken = bearerKey(request.header("Authorization"));
    }
    if (sessions != nullptr) {
        if (const auto id = cookieValue(request.header("Cookie"), kSessionCookie)) {
            gate.sessionKey = sessions->keyOf(*id);
        }
    }
    return gate;
}

std::string machineHostName() {
    // The zeroed buffer and the length one short of it keep a terminator in place even if the name
    // is truncated.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return name;
}

}  // namespace server
