#pragma once

// HTTP Digest access authentication (RFC 7616): reading a server's challenge and computing the
// "Authorization" value that answers it. Supports MD5, SHA-256 and SHA-512-256, their "-sess"
// forms, qop "auth" and "auth-int", servers without qop (RFC 2069) and userhash.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace http {

struct DigestChallenge {
    std::string realm;
    std::string nonce;
    std::optional<std::string> opaque;
    std::optional<std::string> algorithm;  // MD5 when the server names none
    std::vector<std::string> qop;          // empty: the server offered none
    bool userhash = false;
};

struct DigestCredentials {
    std::string username;
    std::string password;
};

struct DigestInput {
    std::string method;
    std::string uri;     // request target as sent: path and query
    std::string body;    // hashed for qop "auth-int"
    std::string cnonce;  // chosen at random when empty
    unsigned nonceCount = 1;
};

// Finds the Digest challenge among the values of "WWW-Authenticate" (one field may hold several
// challenges, and a server may send several fields).
common::Result<DigestChallenge> parseDigestChallenge(const std::vector<std::string>& fields);

common::Result<std::string> digestAuthorization(const DigestChallenge& challenge,
                                                const DigestCredentials& credentials,
                                                const DigestInput& input);

}  // namespace http
