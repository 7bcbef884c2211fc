#pragma once

// The local web service of one shell cycle: a listener on the agent's event loop, one coroutine
// per connection (connection.h), the route table of router.h, and request threads where the
// handlers of endpoints.h run.
//
// Life: Run once, Close once, from the shell's cycle. Run binds and returns while the service
// accepts on the loop. Close stops accepting, closes every connection that is idle or still
// sending its request, lets the requests being handled finish and answer, and waits at most the
// shutdown limit for them. A failure to listen, or a shutdown that does not finish in time, is
// fatal: logged at fatal level, and the process exits with status 1.

#include <chrono>
#include <functional>
#include <future>
#include <string>

#include "server/connection.h"
#include "server/connection_registry.h"
#include "server/endpoints.h"
#include "server/router.h"
#include "server/seams.h"
#include "server/task_queue.h"

namespace server {

struct ServiceOptions {
    std::chrono::milliseconds shutdownLimit{5000};
    // Handlers running at once; more requests wait for a free thread.
    std::size_t maxRequestThreads = 64;
    ConnectionLimits connection;
    // Connections one client address may hold.
    std::size_t connectionsPerAddress = 32;
    // Connections held at once; 0 derives the bound from the descriptor limit.
    std::size_t maxConnections = 0;
    // Called with the text of a fatal failure. Default: logs it at fatal level, which ends the
    // process with status 1.
    std::function<void(const std::string&)> fatal;
};

class Service {
  public:
    explicit Service(Dependencies deps, ServiceOptions options = {});
    // Stops a service that was not closed, without the time limit.
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Listens on "host:port" ("127.0.0.1:8081"; port 0 picks a free port) on the event loop.
    void Run(const std::string& address);
    // The port listened on, once Run has bound it.
    int port() const { return port_; }
    // Graceful shutdown within the limit. Blocks: never call it on an event-loop thread.
    void Close();

  private:
    void fatal(const std::string& text) const;
    asio::awaitable<void> acceptLoop(std::string address);
    // Stops accepting and waits for the accepting coroutine to end.
    void stopAccepting();

    ServiceOptions options_;
    Endpoints endpoints_;
    Router router_;
    GrowingTaskQueue requestThreads_;
    ConnectionRegistry registry_;
    ConnectionParts parts_;
    asio::strand<asio::any_io_executor> acceptStrand_;
    asio::ip::tcp::acceptor acceptor_;
    int port_ = 0;
    bool accepting_ = false;
    bool closed_ = false;
    std::future<void> acceptDone_;
};

}  // namespace server
