#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "scripted_server_session.h"

namespace transport::testing::scripted {

common::Task<void> serveSecure(std::shared_ptr<ScriptedServer::State> state,
                               asio::ip::tcp::socket socket) {
    beast::ssl_stream<beast::tcp_stream> secure(beast::tcp_stream(std::move(socket)), *state->tls);
    auto [ec] = co_await secure.async_handshake(asio::ssl::stream_base::server, kAwait);
    if (ec) {
        co_return;
    }
    co_await readUpgrade(std::move(state), std::move(secure));
}

}  // namespace transport::testing::scripted
