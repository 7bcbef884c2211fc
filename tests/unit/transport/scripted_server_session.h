#pragma once

// Inside of ScriptedServer: one accepted connection, from the HTTP upgrade to the end of the
// script. The plain and the TLS connection are compiled in separate units
// (scripted_server_plain.cpp, scripted_server_tls.cpp): each instantiates the WebSocket stream
// for its transport, the heaviest code of the test program.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "scripted_server.h"

namespace transport::testing {

struct ScriptedServer::State {
    State(asio::any_io_executor executor, Script script, std::shared_ptr<asio::ssl::context> tls)
        : acceptor(executor, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
          script(std::move(script)),
          tls(std::move(tls)) {}

    asio::ip::tcp::acceptor acceptor;
    Script script;
    std::shared_ptr<asio::ssl::context> tls;
    mutable std::mutex mutex;
    std::vector<std::string> targets;
};

namespace scripted {

// Serve one accepted connection: the first without TLS, the second after a TLS handshake.
common::Task<void> servePlain(std::shared_ptr<ScriptedServer::State> state,
                              asio::ip::tcp::socket socket);
common::Task<void> serveSecure(std::shared_ptr<ScriptedServer::State> state,
                               asio::ip::tcp::socket socket);

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;

inline constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

template <class Stream>
class Peer final : public ServerPeer {
  public:
    Peer(Stream stream, std::string target) : ws_(std::move(stream)), target_(std::move(target)) {}

    Stream& ws() { return ws_; }
    const std::string& target() const override { return target_; }

    common::Task<std::optional<std::string>> read() override {
        beast::flat_buffer buffer;
        auto [ec, size] = co_await ws_.async_read(buffer, kAwait);
        if (ec) {
            co_return std::nullopt;
        }
        co_return beast::buffers_to_string(buffer.data());
    }

    common::Task<void> send(std::string message) override {
        ws_.text(true);
        co_await ws_.async_write(asio::buffer(message), kAwait);
    }

    common::Task<void> close(std::uint16_t code, std::string reason) override {
        websocket::close_reason why(code);
        why.reason = reason;
        co_await ws_.async_close(why, kAwait);
    }

    void drop() override {
        boost::system::error_code ignored;
        beast::get_lowest_layer(ws_).socket().shutdown(asio::ip::tcp::socket::shutdown_both,
                                                       ignored);
        beast::get_lowest_layer(ws_).close();
    }

  private:
    Stream ws_;
    std::string target_;
};

template <class Stream>
common::Task<void> serveUpgraded(std::shared_ptr<ScriptedServer::State> state, Stream stream,
                                 http::request<http::string_body> request) {
    auto peer = std::make_shared<Peer<websocket::stream<Stream>>>(
        websocket::stream<Stream>(std::move(stream)), std::string(request.target()));
    auto [ec] = co_await peer->ws().async_accept(request, kAwait);
    if (ec) {
        co_return;
    }
    int number = 0;
    {
        std::lock_guard lock(state->mutex);
        state->targets.push_back(peer->target());
        number = static_cast<int>(state->targets.size());
    }
    co_await state->script(peer, number);
}

template <class Stream>
common::Task<void> readUpgrade(std::shared_ptr<ScriptedServer::State> state, Stream stream) {
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    auto [ec, size] = co_await http::async_read(stream, buffer, request, kAwait);
    if (ec || !websocket::is_upgrade(request)) {
        co_return;
    }
    co_await serveUpgraded(state, std::move(stream), std::move(request));
}

}  // namespace scripted

}  // namespace transport::testing
