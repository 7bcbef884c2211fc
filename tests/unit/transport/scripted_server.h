#pragma once

// A WebSocket server on loopback whose every connection runs a script written by the test, so a
// test can play any server behaviour: replies, batches, silence, close codes.

#include <boost/asio/ssl/context.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/async.h"

namespace transport::testing {

class ServerPeer {
  public:
    virtual ~ServerPeer() = default;
    // The request target of the upgrade ("/connection/websocket?cf_protocol_version=v1").
    virtual const std::string& target() const = 0;
    // The next message, or nothing when the client closed or the link failed.
    virtual common::Task<std::optional<std::string>> read() = 0;
    virtual common::Task<void> send(std::string message) = 0;
    virtual common::Task<void> close(std::uint16_t code, std::string reason) = 0;
    // Closes the TCP connection without a close frame.
    virtual void drop() = 0;
};

class ScriptedServer {
  public:
    using Script = std::function<common::Task<void>(std::shared_ptr<ServerPeer>, int connection)>;

    // Listens on 127.0.0.1 on a free port; `tls` (server side) makes it a wss server.
    ScriptedServer(asio::any_io_executor executor, Script script,
                   std::shared_ptr<asio::ssl::context> tls = nullptr);
    ~ScriptedServer();

    std::string url(const std::string& path = "/connection/websocket") const;
    std::uint16_t port() const { return port_; }
    // How many WebSocket connections were accepted so far.
    int connections() const;
    std::vector<std::string> targets() const;

    // A server TLS context from PEM texts.
    static std::shared_ptr<asio::ssl::context> tlsContext(const std::string& certificatePem,
                                                          const std::string& keyPem);

    struct State;

  private:
    std::shared_ptr<State> state_;
    std::uint16_t port_ = 0;
};

}  // namespace transport::testing
