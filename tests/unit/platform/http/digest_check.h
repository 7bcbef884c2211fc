#pragma once

// The server side of a Digest check for test web servers: whether a request's "Authorization"
// is the one `challenge` asks of `password`, at the nonce count and client nonce it names.

#include <httplib.h>

#include <regex>
#include <string>

#include "platform/http/digest.h"

namespace testing_support {

inline bool answersDigest(const httplib::Request& request, const std::string& challenge,
                          const std::string& password, const std::string& user = "root") {
    const auto got = request.get_header_value("Authorization");
    std::smatch cnonce, nc;
    if (!std::regex_search(got, cnonce, std::regex("cnonce=\"([^\"]+)\"")) ||
        !std::regex_search(got, nc, std::regex("nc=([0-9a-f]{8})"))) {
        return false;
    }
    const auto parsed = http::parseDigestChallenge({challenge});
    if (!parsed) {
        return false;
    }
    const auto want = http::digestAuthorization(
        *parsed, {user, password},
        {.method = request.method,
         .uri = request.target,
         .cnonce = cnonce[1],
         .nonceCount = static_cast<unsigned>(std::stoul(nc[1], nullptr, 16))});
    return want && *want == got;
}

}  // namespace testing_support
