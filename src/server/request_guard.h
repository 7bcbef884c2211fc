#pragma once

// Who may ask what of the local API.
//
// - Every request must name this machine in exactly one Host header: an IP address literal,
//   "localhost" or the machine's own host name. A web page whose domain was re-pointed at this
//   machine (DNS rebinding) names its own domain and is refused. Header values are judged
//   exactly as sent: nothing is decoded first.
// - A request that changes state (POST, PUT, PATCH, DELETE) and carries an Origin header must
//   come from this service's own origin, so other web pages cannot drive the API.
// - The gate of the API routes: nothing passes while no API token is stored. Requests from the
//   loopback interface pass once a token is stored; requests from other machines also need a
//   session opened by an authorisation, or a stored token in "X-API-TOKEN" or in
//   "Authorization: Bearer <key>" (what a Prometheus scrape can send).
// - The scrape (/metrics) passes from loopback even before a token is stored, so a Prometheus
//   beside a fresh hub can read it; from other machines it is gated like the API.

#include <optional>
#include <string>
#include <string_view>

#include "database/records.h"
#include "server/http_message.h"

namespace server {

class Sessions;

bool isLoopbackAddress(std::string_view remoteAddress);

enum class HostVerdict {
    Allowed,
    // Not a host and port: empty, characters no host name has (a percent escape, a blank), a
    // port that is not 1 to 5 digits, an IPv6 address without brackets.
    Malformed,
    // A well-formed name of another machine.
    Foreign,
};

// Judges the value of a request's one Host header. `machineName` is this machine's host name.
HostVerdict judgeHost(std::string_view hostHeader, std::string_view machineName);
inline bool hostAllowed(std::string_view hostHeader, std::string_view machineName) {
    return judgeHost(hostHeader, machineName) == HostVerdict::Allowed;
}

// `authority` is the host and port this request was addressed to (its Host header).
bool originAllowed(std::string_view method, std::string_view origin, std::string_view authority);

struct GateRequest {
    bool loopback = false;
    std::optional<std::string> sessionKey;  // the API token of the request's session, if any
    std::string apiToken;  // the "X-API-TOKEN" header, else the key of "Authorization: Bearer"
};

bool gatePasses(const database::TokenList& stored, const GateRequest& request);

// The key of an "Authorization" header of the Bearer scheme (scheme case ignored), else empty.
std::string bearerKey(std::string_view authorization);

// Whether `key` is one of the stored tokens (compared in constant time).
bool isStoredKey(const database::TokenList& stored, std::string_view key);

// What the gate needs of a request: its address, its key ("X-API-TOKEN" or Bearer) and the key
// of its session.
GateRequest gateRequestOf(const Request& request, Sessions* sessions);

// This machine's host name, or empty when the system does not tell.
std::string machineHostName();

}  // namespace server
