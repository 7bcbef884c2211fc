#pragma once

// TLS session resumption for the links to the cloud. Thousands of links go to the one real-time
// server: each full handshake verifies and keeps the server's certificate chain and a session of
// its own (~20 KiB a link with OpenSSL 3), where a link that resumes the session of an earlier
// one (verified when it was made) shares its certificates and skips the verification work.
//
// A context keeps the newest resumable session its connections received; a new connection to
// the same server name is offered it. A server that refuses it makes a full handshake, whose
// session is kept from then on.

#include <openssl/ssl.h>

#include <string>

namespace transport {

// Connections made with `context` from now on keep their newest session for the next.
void keepSessions(SSL_CTX* context);

// Offers a new connection the kept session for `serverName`, if there is one.
void offerKeptSession(SSL* connection, const std::string& serverName);

}  // namespace transport
