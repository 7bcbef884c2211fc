#pragma once

// Sends one request with HTTP Digest authentication, the way miners' web servers expect it:
// without a kept challenge the request goes out unauthenticated first, with its body; only a
// 401 answer is met by the same request once more with the "Authorization" computed from its
// challenge. With a `session` that kept the server's last challenge, the request goes out
// authorised at once; a 401 (a stale nonce, or a server that forgot it) is met once more with
// the answer to the challenge that 401 carries. Each exchange goes without the client's cookies
// (leaving them untouched) and with its own time-out; it may reuse a connection the server kept
// alive. The answer that ends the exchange is returned whatever its status, a second 401
// included.

#include <chrono>

#include "platform/http/client.h"
#include "platform/http/digest.h"
#include "platform/http/digest_session.h"

namespace http {

inline constexpr std::string_view kMissingChallenge =
    "failed to get WWW-Authenticate header, please check your server configuration";

// Path and query of `url` as sent on the request line, or why the URL is unusable.
common::Result<std::string> requestTarget(const std::string& url);

asio::awaitable<common::Result<Response>> sendWithDigest(std::shared_ptr<Client> client,
                                                         Request request,
                                                         DigestCredentials credentials,
                                                         std::chrono::nanoseconds perExchange,
                                                         DigestSession* session = nullptr);

}  // namespace http
