#pragma once

// Sends one request with HTTP Digest authentication, the way miners' web servers expect it:
// the request goes out unauthenticated first, with its body; only a 401 answer is met by the
// same request once more with the "Authorization" computed from its challenge. Each exchange
// goes out as from a fresh client (`Request::isolated`: no cookies, a connection of its own)
// with its own time-out; `client` only lends its event-loop machinery, so one client serves
// every digest request of a miner without a multi handle per exchange. The answer that ends
// the exchange is returned whatever its status, a second 401 included.

#include <chrono>

#include "platform/http/client.h"
#include "platform/http/digest.h"

namespace http {

inline constexpr std::string_view kMissingChallenge =
    "failed to get WWW-Authenticate header, please check your server configuration";

// Path and query of `url` as sent on the request line, or why the URL is unusable.
common::Result<std::string> requestTarget(const std::string& url);

asio::awaitable<common::Result<Response>> sendWithDigest(std::shared_ptr<Client> client,
                                                         Request request,
                                                         DigestCredentials credentials,
                                                         std::chrono::nanoseconds perExchange);

}  // namespace http
