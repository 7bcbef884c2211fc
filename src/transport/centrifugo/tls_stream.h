#pragma once

// A TLS client stream for the real-time links, lean on memory: OpenSSL reads and writes the TCP
// socket itself (a socket BIO), and the stream waits for the socket with the event loop when
// OpenSSL asks for it. Asio's own SSL stream keeps four 17 KiB buffers per connection (its two
// staging buffers and the BIO pair between them and OpenSSL) for as long as the connection
// lives; here a connection holds OpenSSL's record buffers only while a record is in flight
// (SSL_MODE_RELEASE_BUFFERS), which is what thousands of mostly idle links need.
//
// Meets Beast's AsyncStream requirements for websocket::stream: one read and one write may be
// outstanding at once, all on the stream's executor. `next_layer()` is the TCP stream, so
// beast::get_lowest_layer() reaches it for time-outs and closing.

#include <openssl/ssl.h>

#include <array>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <cstddef>
#include <memory>
#include <string>

#include "common/async.h"
#include "common/error.h"

namespace transport::centrifugo {

class TlsStream {
  public:
    using executor_type = boost::beast::tcp_stream::executor_type;
    using next_layer_type = boost::beast::tcp_stream;

    // Fails only when OpenSSL cannot make a connection object. `serverName` goes out as SNI
    // (unless it is an IP address) and is what the peer's certificate must name.
    static common::Result<TlsStream> create(boost::beast::tcp_stream tcp, asio::ssl::context& tls,
                                            const std::string& serverName);

    TlsStream(TlsStream&&) noexcept = default;
    TlsStream& operator=(TlsStream&&) noexcept = default;

    executor_type get_executor() { return tcp_.get_executor(); }
    next_layer_type& next_layer() { return tcp_; }
    SSL* native_handle() { return ssl_.get(); }

    // The client handshake, verifying the peer's certificate and name.
    common::Task<boost::system::error_code> handshake();

    // One step of a read or write: what OpenSSL could do without waiting.
    enum class Step { Done, WantRead, WantWrite, Failed };
    Step tryRead(void* data, std::size_t size, std::size_t& transferred,
                 boost::system::error_code& ec);
    Step tryWrite(const void* data, std::size_t size, std::size_t& transferred,
                  boost::system::error_code& ec);
    // Sends close_notify when the socket takes it at once; never waits.
    void shutdownQuietly();

    template <class Buffers, class Handler>
    auto async_read_some(const Buffers& buffers, Handler&& handler) {
        return asio::async_compose<Handler, void(boost::system::error_code, std::size_t)>(
            Operation<Buffers, true>{*this, buffers}, handler, tcp_);
    }

    template <class Buffers, class Handler>
    auto async_write_some(const Buffers& buffers, Handler&& handler) {
        return asio::async_compose<Handler, void(boost::system::error_code, std::size_t)>(
            Operation<Buffers, false>{*this, buffers}, handler, tcp_);
    }

  private:
    struct FreeSsl {
        void operator()(SSL* ssl) const { SSL_free(ssl); }
    };

    TlsStream(boost::beast::tcp_stream tcp, std::unique_ptr<SSL, FreeSsl> ssl)
        : tcp_(std::move(tcp)), ssl_(std::move(ssl)) {}

    // A write of several buffers (a WebSocket frame's header, then its payload) is gathered
    // into one record of at most this size; a write retried after a wait gathers the same bytes
    // again (OpenSSL accepts a moved buffer with the same contents).
    static constexpr std::size_t kGatherBytes = 16384;
    static std::array<char, kGatherBytes>& gatherBuffer();

    // Tries the read or write; waits for the socket when OpenSSL needs it, then tries again.
    // The first try happens after a post, so the handler never runs inside the initiation.
    template <class Buffers, bool Reading>
    struct Operation {
        TlsStream& stream;
        Buffers buffers;
        bool started = false;

        template <class Self>
        void operator()(Self& self, boost::system::error_code ec = {}) {
            if (!started) {
                started = true;
                asio::post(stream.get_executor(), std::move(self));
                return;
            }
            if (ec) {
                self.complete(ec, 0);
                return;
            }
            const auto first = *asio::buffer_sequence_begin(buffers);
            if (first.size() == 0) {
                self.complete({}, 0);
                return;
            }
            // A socket closed by a time-out has given its descriptor back: OpenSSL still holds
            // the number, which a new connection may already own.
            if (!stream.tcp_.socket().is_open()) {
                self.complete(asio::error::bad_descriptor, 0);
                return;
            }
            std::size_t transferred = 0;
            Step step = Step::Failed;
            if constexpr (Reading) {
                step = stream.tryRead(first.data(), first.size(), transferred, ec);
            } else if (first.size() < asio::buffer_size(buffers) && first.size() < kGatherBytes) {
                // A frame's header and its payload go out as one record, one write.
                auto& gathered = gatherBuffer();
                const auto size = asio::buffer_copy(asio::buffer(gathered), buffers);
                step = stream.tryWrite(gathered.data(), size, transferred, ec);
            } else {
                step = stream.tryWrite(first.data(), first.size(), transferred, ec);
            }
            auto& socket = stream.tcp_.socket();
            switch (step) {
                case Step::Done:
                case Step::Failed:
                    self.complete(ec, transferred);
                    return;
                case Step::WantRead:
                    socket.async_wait(asio::socket_base::wait_read, std::move(self));
                    return;
                case Step::WantWrite:
                    socket.async_wait(asio::socket_base::wait_write, std::move(self));
                    return;
            }
        }
    };

    boost::beast::tcp_stream tcp_;
    std::unique_ptr<SSL, FreeSsl> ssl_;
};

// Beast's websocket closing: close_notify if it can go at once, then the TCP teardown.
void teardown(boost::beast::role_type role, TlsStream& stream, boost::system::error_code& ec);

template <class Handler>
void async_teardown(boost::beast::role_type role, TlsStream& stream, Handler&& handler) {
    stream.shutdownQuietly();
    boost::beast::websocket::async_teardown(role, stream.next_layer().socket(),
                                            std::forward<Handler>(handler));
}

}  // namespace transport::centrifugo
