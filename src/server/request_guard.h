#pragma once

// Who may ask what of the local API.
//
// - Every request must name this machine in its Host header: an IP address literal, "localhost"
//   or the machine's own host name. A web page whose domain was re-pointed at this machine (DNS
//   rebinding) names its own domain and is refused.
// - A request that changes state (POST, PUT, PATCH, DELETE) and carries an Origin header must
//   come from this service's own origin, so other web pages cannot drive the API.
// - The gate of the API routes: nothing passes while no API token is stored. Requests from the
//   loopback interface pass once a token is stored; requests from other machines also need a
//   session opened by an authorisation, or a stored token in "X-API-TOKEN".

#include <optional>
#include <string>
#include <string_view>

#include "database/records.h"

namespace server {

bool isLoopbackAddress(std::string_view remoteAddress);

// `hostHeader` may be empty (HTTP/1.0). `machineName` is this machine's host name.
bool hostAllowed(std::string_view hostHeader, std::string_view machineName);

// `authority` is the host and port this request was addressed to (its Host header).
bool originAllowed(std::string_view method, std::string_view origin, std::string_view authority);

struct GateRequest {
    bool loopback = false;
    std::optional<std::string> sessionKey;  // the API token of the request's session, if any
    std::string apiToken;                   // the "X-API-TOKEN" header
};

bool gatePasses(const database::TokenList& stored, const GateRequest& request);

// This machine's host name, or empty when the system does not tell.
std::string machineHostName();

}  // namespace server
