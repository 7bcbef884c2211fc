#include "scripted_server.h"

#include "scripted_server_session.h"

namespace transport::testing {

namespace {

common::Task<void> acceptLoop(std::shared_ptr<ScriptedServer::State> state) {
    for (;;) {
        auto [ec, socket] = co_await state->acceptor.async_accept(scripted::kAwait);
        if (ec) {
            co_return;
        }
        auto executor = socket.get_executor();
        auto session = state->tls ? scripted::serveSecure(state, std::move(socket))
                                  : scripted::servePlain(state, std::move(socket));
        asio::co_spawn(asio::make_strand(executor), std::move(session), asio::detached);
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
