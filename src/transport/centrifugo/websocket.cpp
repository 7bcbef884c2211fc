#include "transport/centrifugo/websocket.h"

#include <algorithm>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <variant>

#include "transport/centrifugo/tls_stream.h"

namespace transport::centrifugo {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

using PlainStream = websocket::stream<beast::tcp_stream>;
using TlsWebSocket = websocket::stream<TlsStream>;

struct WebSocket::Impl {
    explicit Impl(std::variant<PlainStream, TlsWebSocket> stream, asio::any_io_executor executor)
        : stream(std::move(stream)), deadline(executor) {}

    std::variant<PlainStream, TlsWebSocket> stream;
    beast::flat_buffer buffer;
    asio::steady_timer deadline;
    std::uint64_t deadlineSerial = 0;
    bool deadlinePassed = false;
};

namespace {

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

std::string hostHeader(const WsUrl& url) {
    const bool ipv6 = url.host.find(':') != std::string::npos;
    std::string host = ipv6 ? "[" + url.host + "]" : url.host;
    const bool defaultPort = url.port == (url.tls ? "443" : "80");
    return defaultPort ? host : host + ":" + url.port;
}

constexpr std::size_t kMaxServerMessageBytes = 1024 * 1024;

// A client masks what it sends in a buffer the stream keeps for its lifetime; a message larger
// than the buffer goes out as frames of the buffer's size. Beast's default (4096) sets where
// messages are split; below it the buffer takes the message's size, so the frames and writes
// are the same while a link that only sends small messages keeps a small buffer.
constexpr std::size_t kFrameBytes = 4096;

std::size_t maskingBufferBytes(std::size_t messageBytes) {
    return std::clamp<std::size_t>(messageBytes, 8, kFrameBytes);  // Beast takes 8 at least
}

std::string failure(std::string_view step, const beast::error_code& ec) {
    if (ec == beast::error::timeout) {
        return std::string(step) + ": timeout";
    }
    return std::string(step) + ": " + ec.message();
}

template <class Stream>
common::Task<common::Status> upgrade(Stream& ws, const WsUrl& url) {
    ws.set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
        request.set(beast::http::field::user_agent, "vetrahub");
    }));
    const std::string host = hostHeader(url);
    auto [ec] = co_await ws.async_handshake(host, url.target, kAwait);
    if (ec) {
        co_return common::fail(failure("websocket handshake", ec));
    }
    beast::get_lowest_layer(ws).expires_never();
    // Frames from the server carry commands and replies of a few hundred bytes; a larger one
    // fails the read (and the connection) instead of filling memory.
    ws.read_message_max(kMaxServerMessageBytes);
    ws.set_option(
        websocket::stream_base::timeout{.handshake_timeout = websocket::stream_base::none(),
                                        .idle_timeout = websocket::stream_base::none(),
                                        .keep_alive_pings = false});
    co_return common::ok();
}

}  // namespace

common::Task<common::Result<std::shared_ptr<WebSocket>>> WebSocket::dial(
    asio::any_io_executor executor, WsUrl url, asio::ssl::context* tls,
    std::chrono::milliseconds timeout) {
    if (url.tls && tls == nullptr) {
        co_return common::fail("wss URL without a TLS context");
    }
    tcp::resolver resolver(executor);
    auto [resolveError, endpoints] = co_await resolver.async_resolve(url.host, url.port, kAwait);
    if (resolveError) {
        co_return common::fail(failure("resolve " + url.host, resolveError));
    }

    const auto dialDeadline = std::chrono::steady_clock::now() + timeout;
    beast::tcp_stream tcpStream(executor);
    tcpStream.expires_after(timeout);
    auto [connectError, endpoint] = co_await tcpStream.async_connect(endpoints, kAwait);
    if (connectError) {
        co_return common::fail(failure("dial " + url.host + ":" + url.port, connectError));
    }
    tcpStream.socket().set_option(tcp::no_delay(true));

    if (!url.tls) {
        PlainStream ws(std::move(tcpStream));
        if (auto upgraded = co_await upgrade(ws, url); !upgraded) {
            co_return std::unexpected(upgraded.error());
        }
        co_return std::make_shared<WebSocket>(Private{},
                                              std::make_unique<Impl>(std::move(ws), executor));
    }

    // OpenSSL works the socket itself (tls_stream.h), out of the TCP stream's own time limit:
    // the rest of `timeout` is kept by closing the socket when it runs out.
    auto tlsStream = TlsStream::create(std::move(tcpStream), *tls, url.host);
    if (!tlsStream) {
        co_return std::unexpected(tlsStream.error());
    }
    TlsWebSocket ws(std::move(*tlsStream));
    // The timer's handler runs on this coroutine's strand; `socket` is cleared before the
    // stream moves on, so a late handler touches nothing.
    struct Limit {
        bool expired = false;
        tcp::socket* socket = nullptr;
    };
    auto state = std::make_shared<Limit>(Limit{.socket = &beast::get_lowest_layer(ws).socket()});
    asio::steady_timer limit(executor, dialDeadline);
    limit.async_wait([state](boost::system::error_code ec) {
        if (!ec && state->socket != nullptr) {
            state->expired = true;
            boost::system::error_code ignored;
            state->socket->close(ignored);
        }
    });
    const auto tlsError = co_await ws.next_layer().handshake();
    common::Status upgraded = common::ok();
    if (!tlsError) {
        upgraded = co_await upgrade(ws, url);
    }
    limit.cancel();
    state->socket = nullptr;
    if (tlsError) {
        const auto cause = state->expired ? beast::error_code(beast::error::timeout) : tlsError;
        co_return common::fail(failure("TLS handshake with " + url.host, cause));
    }
    if (state->expired) {
        co_return common::fail(failure("websocket handshake", beast::error::timeout));
    }
    if (!upgraded) {
        co_return std::unexpected(upgraded.error());
    }
    co_return std::make_shared<WebSocket>(Private{},
                                          std::make_unique<Impl>(std::move(ws), executor));
}

WebSocket::WebSocket(Private, std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebSocket::~WebSocket() = default;

common::Task<std::expected<std::string, ReadFailure>> WebSocket::read() {
    auto self = shared_from_this();
    auto [ec, size] = co_await std::visit(
        [&](auto& ws) { return ws.async_read(impl_->buffer, kAwait); }, impl_->stream);
    if (ec == websocket::error::closed) {
        const auto& reason = std::visit(
            [](auto& ws) -> const websocket::close_reason& { return ws.reason(); }, impl_->stream);
        co_return std::unexpected(ReadFailure{
            .error = "closed by server",
            .closed =
                CloseFrame{.code = reason.code,
                           .reason = std::string(reason.reason.data(), reason.reason.size())}});
    }
    if (ec) {
        co_return std::unexpected(ReadFailure{.error = failure("read", ec)});
    }
    std::string message = beast::buffers_to_string(impl_->buffer.data());
    impl_->buffer.consume(size);
    // The next read prepares room at once and waits with it: start it from an empty buffer
    // rather than from the largest message seen.
    impl_->buffer.shrink_to_fit();
    co_return message;
}

common::Task<common::Status> WebSocket::write(std::string text, std::chrono::milliseconds timeout) {
    auto self = shared_from_this();
    armDeadline(timeout);
    auto [ec, size] = co_await std::visit(
        [&](auto& ws) {
            ws.text(true);
            ws.write_buffer_bytes(maskingBufferBytes(text.size()));
            return ws.async_write(asio::buffer(text), kAwait);
        },
        impl_->stream);
    disarmDeadline();
    if (ec) {
        co_return common::fail(failure(
            "write", impl_->deadlinePassed ? beast::error_code(beast::error::timeout) : ec));
    }
    co_return common::ok();
}

common::Task<void> WebSocket::close(std::uint16_t code, std::chrono::milliseconds timeout) {
    auto self = shared_from_this();
    armDeadline(timeout);
    co_await std::visit(
        [&](auto& ws) { return ws.async_close(websocket::close_reason(code), kAwait); },
        impl_->stream);
    disarmDeadline();
}

void WebSocket::abort() {
    std::visit([](auto& ws) { beast::get_lowest_layer(ws).close(); }, impl_->stream);
}

void WebSocket::armDeadline(std::chrono::milliseconds timeout) {
    const auto serial = ++impl_->deadlineSerial;
    impl_->deadline.expires_after(timeout);
    impl_->deadline.async_wait([weak = weak_from_this(), serial](boost::system::error_code ec) {
        auto self = weak.lock();
        if (!ec && self && self->impl_->deadlineSerial == serial) {
            self->impl_->deadlinePassed = true;
            self->abort();
        }
    });
}

void WebSocket::disarmDeadline() {
    ++impl_->deadlineSerial;
    impl_->deadline.cancel();
}

}  // namespace transport::centrifugo
