#pragma once

// The web part of a stock collection alone, the three Digest pages on one kept-alive connection,
// through two transports: the agent's (curl's multi interface driven by the loop, `http::Client`
// with `sendWithDigest`) and a small keep-alive client on Beast written here to measure against
// it (the connection and the Digest state kept, one request and one response buffer). Both
// answer each 401 once with the challenge it carries, and read every reply whole.

#include <string>

#include "common/async.h"

namespace bench {

enum class WebTransport { Curl, Beast };

// Fetches the three pages `rounds` times from the miner's web server at `host`:80; the number of
// pages that did not answer 200.
asio::awaitable<int> fetchPages(WebTransport transport, std::string host, int rounds);

}  // namespace bench
