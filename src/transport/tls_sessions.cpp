#include "transport/tls_sessions.h"

#include <openssl/x509_vfy.h>

#include <mutex>

namespace transport {
namespace {

struct KeptSession {
    std::mutex mutex;
    SSL_SESSION* session = nullptr;
    std::string serverName;
};

void freeKept(void*, void* kept, CRYPTO_EX_DATA*, int, long, void*) {
    auto* held = static_cast<KeptSession*>(kept);
    if (held != nullptr) {
        SSL_SESSION_free(held->session);
        delete held;
    }
}

int keptIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, &freeKept);
    return index;
}

// The server name a connection was made for: its SNI, or the address it verified.
std::string serverNameOf(SSL* connection) {
    if (const char* name = SSL_get_servername(connection, TLSEXT_NAMETYPE_host_name)) {
        return name;
    }
    char* address = X509_VERIFY_PARAM_get1_ip_asc(SSL_get0_param(connection));
    std::string text = address != nullptr ? address : "";
    OPENSSL_free(address);
    return text;
}

// A copy of each new session is kept; the session itself stays its connection's (0 hands it
// back). Its connection, on its own loop, goes on writing to it (a connection that ends without
// its closing alert marks it not to be resumed) while other loops copy the kept one.
int onNewSession(SSL* connection, SSL_SESSION* session) {
    auto* kept =
        static_cast<KeptSession*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(connection), keptIndex()));
    if (kept == nullptr || SSL_SESSION_is_resumable(session) != 1) {
        return 0;
    }
    SSL_SESSION* copy = SSL_SESSION_dup(session);
    if (copy == nullptr) {
        return 0;
    }
    auto serverName = serverNameOf(connection);
    std::lock_guard lock(kept->mutex);
    SSL_SESSION_free(kept->session);
    kept->session = copy;
    kept->serverName = std::move(serverName);
    return 0;
}

}  // namespace

void keepSessions(SSL_CTX* context) {
    if (SSL_CTX_get_ex_data(context, keptIndex()) != nullptr) {
        return;
    }
    SSL_CTX_set_ex_data(context, keptIndex(), new KeptSession());
    // The client side of the cache, without OpenSSL's own store: only the newest is kept.
    SSL_CTX_set_session_cache_mode(context,
                                   SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(context, &onNewSession);
}

void offerKeptSession(SSL* connection, const std::string& serverName) {
    auto* kept =
        static_cast<KeptSession*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(connection), keptIndex()));
    if (kept == nullptr) {
        return;
    }
    std::lock_guard lock(kept->mutex);
    if (kept->session == nullptr || kept->serverName != serverName ||
        SSL_SESSION_is_resumable(kept->session) != 1) {
        return;
    }
    // A copy for each connection (sharing the certificates), for the same reason.
    if (SSL_SESSION* copy = SSL_SESSION_dup(kept->session)) {
        SSL_set_session(connection, copy);
        SSL_SESSION_free(copy);
    }
}

}  // namespace transport
