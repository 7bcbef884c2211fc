#include "scripted_server.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace transport::testing {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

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
        beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws_).close();
    }

  private:
    Stream ws_;
    std::string target_;
};

}  // namespace

struct ScriptedServer::State {
    State(asio::any_io_executor executor, Script script, std::shared_ptr<asio::ssl::context> tls)
        : acceptor(executor, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
          script(std::move(script)),
          tls(std::move(tls)) {}

    tcp::acceptor acceptor;
    Script script;
    std::shared_ptr<asio::ssl::context> tls;
    mutable std::mutex mutex;
    std::vector<std::string> targets;
};

namespace {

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

common::Task<void> serve(std::shared_ptr<ScriptedServer::State> state, tcp::socket socket) {
    beast::tcp_stream plain(std::move(socket));
    if (!state->tls) {
        co_await readUpgrade(state, std::move(plain));
        co_return;
    }
    beast::ssl_stream<beast::tcp_stream> secure(std::move(plain), *state->tls);
    auto [ec] = co_await secure.async_handshake(asio::ssl::stream_base::server, kAwait);
    if (ec) {
        co_return;
    }
    co_await readUpgrade(state, std::move(secure));
}

common::Task<void> acceptLoop(std::shared_ptr<ScriptedServer::State> state) {
    for (;;) {
        auto [ec, socket] = co_await state->acceptor.async_accept(kAwait);
        if (ec) {
            co_return;
        }
        auto executor = socket.get_executor();
        asio::co_spawn(asio::make_strand(executor), serve(state, std::move(socket)),
                       asio::detached);
    }
}

}  // namespace

ScriptedServer::ScriptedServer(asio::any_io_executor executor, Script script,
                               std::shared_ptr<asio::ssl::context> tls)
    : state_(std::make_shared<State>(executor, std::move(script), std::move(tls))) {
    port_ = state_->acceptor.local_endpoint().port();
    asio::co_spawn(state_->acceptor.get_executor(), acceptLoop(state_), asio::detached);
}

ScriptedServer::~ScriptedServer() {
    asio::post(state_->acceptor.get_executor(), [state = state_] {
        boost::system::error_code ignored;
        state->acceptor.close(ignored);
    });
}

std::string ScriptedServer::url(const std::string& path) const {
    return std::string(state_->tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port_) + path;
}

int ScriptedServer::connections() const {
    std::lock_guard lock(state_->mutex);
    return static_cast<int>(state_->targets.size());
}

std::vector<std::string> ScriptedServer::targets() const {
    std::lock_guard lock(state_->mutex);
    return state_->targets;
}

std::shared_ptr<asio::ssl::context> ScriptedServer::tlsContext(const std::string& certificatePem,
                                                               const std::string& keyPem) {
    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
    context->use_certificate_chain(asio::buffer(certificatePem));
    context->use_private_key(asio::buffer(keyPem), asio::ssl::context::pem);
    return context;
}

}  // namespace transport::testing
