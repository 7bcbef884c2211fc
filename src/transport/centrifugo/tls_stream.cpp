/*
 * Runs a TLS client directly on a non-blocking TCP socket. Each OpenSSL call either finishes,
 * fails or names the socket event it needs, and classify() turns that into a Step. The handshake
 * loops over such steps itself, while tryRead and tryWrite hand theirs to the caller, which waits
 * and calls again. OpenSSL's error queue belongs to the thread and is shared by its connections,
 * so it is cleared before each handshake, read, write or shutdown call.
 */
#include "transport/centrifugo/tls_stream.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <boost/asio/ssl/error.hpp>
#include <cerrno>

#include "transport/tls_sessions.h"

namespace transport::centrifugo {
namespace {

// The error of a failed OpenSSL call, in Asio's SSL category (so its text is OpenSSL's reason,
// "certificate verify failed"), or the system's for a socket error.
boost::system::error_code failureOf(int sslError) {
    // Takes the oldest queued error, normally the root cause, and drops the rest so that they
    // cannot be blamed on a later call.
    if (const auto queued = ERR_get_error(); queued != 0) {
        ERR_clear_error();
        return {static_cast<int>(queued), asio::error::get_ssl_category()};
    }
    if (sslError == SSL_ERROR_SYSCALL && errno != 0) {
        return {errno, boost::system::system_category()};
    }
    // The peer closed the TCP connection without close_notify.
    return asio::ssl::error::stream_truncated;
}

// Must directly follow the OpenSSL call on the same thread, because SSL_get_error also looks at
// the error queue and failureOf at errno. `ec` is set only for Failed.
TlsStream::Step classify(SSL* ssl, int result, boost::system::error_code& ec) {
    switch (const int error = SSL_get_error(ssl, result)) {
        case SSL_ERROR_WANT_READ:
            return TlsStream::Step::WantRead;
        case SSL_ERROR_WANT_WRITE:
            return TlsStream::Step::WantWrite;
        // The peer sent close_notify, an orderly end, so it is reported as eof and not as a
        // truncated stream.
        case SSL_ERROR_ZERO_RETURN:
            ec = asio::error::eof;
            return TlsStream::Step::Failed;
        default:
            ec = failureOf(error);
            return TlsStream::Step::Failed;
    }
}

}  // namespace

common::Result<TlsStream> TlsStream::create(boost::beast::tcp_stream tcp, asio::ssl::context& tls,
                                            const std::string& serverName) {
    std::unique_ptr<SSL, FreeSsl> ssl(SSL_new(tls.native_handle()));
    if (!ssl) {
        return common::fail("TLS: cannot create a connection");
    }
    // The socket is non-blocking for OpenSSL too: a read or write that would wait returns, and
    // the event loop does the waiting.
    boost::system::error_code ec;
    tcp.socket().native_non_blocking(true, ec);
    // SSL_set_fd does not pass ownership: the TCP stream still closes the descriptor.
    if (ec || SSL_set_fd(ssl.get(), static_cast<int>(tcp.socket().native_handle())) != 1) {
        return common::fail("TLS: cannot attach the socket");
    }
    // Partial writes let a call succeed after one record, so callers must heed the transferred
    // count. The moving-buffer mode allows a retry from another address, provided the bytes are
    // the same.
    SSL_set_mode(ssl.get(), SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE |
                                SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_set_verify(ssl.get(), SSL_VERIFY_PEER, nullptr);
    boost::system::error_code notAddress;
    asio::ip::make_address(serverName, notAddress);
    if (notAddress) {
        if (SSL_set_tlsext_host_name(ssl.get(), serverName.c_str()) != 1 ||
            SSL_set1_host(ssl.get(), serverName.c_str()) != 1) {
            return common::fail("TLS: cannot set server name " + serverName);
        }
    } else if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), serverName.c_str()) != 1) {
        return common::fail("TLS: cannot set server address " + serverName);
    }
    // The server's certificates were verified when the offered session was made.
    offerKeptSession(ssl.get(), serverName);
    SSL_set_connect_state(ssl.get());
    return TlsStream(std::move(tcp), std::move(ssl));
}

common::Task<boost::system::error_code> TlsStream::handshake() {
    while (true) {
        // Checked on every round, since a time limit may close the socket while the coroutine is
        // suspended below.
        if (!tcp_.socket().is_open()) {
            co_return asio::error::bad_descriptor;
        }
        ERR_clear_error();
        const int result = SSL_do_handshake(ssl_.get());
        if (result == 1) {
            co_return boost::system::error_code{};
        }
        boost::system::error_code ec;
        const auto step = classify(ssl_.get(), result, ec);
        if (step == Step::Failed) {
            co_return ec;
        }
        // The direction comes from OpenSSL, not from the operation: a handshake alternates between
        // sending and receiving.
        const auto wait =
            step == Step::WantRead ? asio::socket_base::wait_read : asio::socket_base::wait_write;
        auto [waited] =
            co_await tcp_.socket().async_wait(wait, asio::as_tuple(asio::use_awaitable));
        if (waited) {
            co_return waited;
        }
    }
}

TlsStream::Step TlsStream::tryRead(void* data, std::size_t size, std::size_t& transferred,
                                   boost::system::error_code& ec) {
    ERR_clear_error();
    const int result = SSL_read_ex(ssl_.get(), data, size, &transferred);
    return result == 1 ? Step::Done : classify(ssl_.get(), result, ec);
}

TlsStream::Step TlsStream::tryWrite(const void* data, std::size_t size, std::size_t& transferred,
                                    boost::system::error_code& ec) {
    ERR_clear_error();
    const int result = SSL_write_ex(ssl_.get(), data, size, &transferred);
    return result == 1 ? Step::Done : classify(ssl_.get(), result, ec);
}

// One buffer serves all streams on a thread, so its contents last only until another write gathers
// there; a retry must fill it again.
std::array<char, TlsStream::kGatherBytes>& TlsStream::gatherBuffer() {
    thread_local std::array<char, kGatherBytes> gathered;
    return gathered;
}

void TlsStream::shutdownQuietly() {
    if (tcp_.socket().is_open()) {
        ERR_clear_error();
        SSL_shutdown(ssl_.get());
        // The shutdown is best effort and its result is ignored, so any error it queued is removed
        // here.
        ERR_clear_error();
    }
}

void teardown(boost::beast::role_type role, TlsStream& stream, boost::system::error_code& ec) {
    // close_notify has to go out first, while the TCP connection can still carry it.
    stream.shutdownQuietly();
    boost::beast::websocket::teardown(role, stream.next_layer().socket(), ec);
}

}  // namespace transport::centrifugo
