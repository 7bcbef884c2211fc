#include "scripted_server_session.h"

namespace transport::testing::scripted {

common::Task<void> servePlain(std::shared_ptr<ScriptedServer::State> state,
                              asio::ip::tcp::socket socket) {
    co_await readUpgrade(std::move(state), beast::tcp_stream(std::move(socket)));
}

}  // namespace transport::testing::scripted
