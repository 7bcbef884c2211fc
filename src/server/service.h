#pragma once

// The local web service: one HTTP server (cpp-httplib) with its own request threads, the route
// table of router.h and the handlers of endpoints.h.
//
// Life: Run once, Close once, from the shell's cycle. Run binds and returns while the server
// listens on a thread of its own; Close stops accepting, lets the requests in flight finish and
// waits at most 5 seconds for them. A failure to listen, or a shutdown that does not finish in
// time, is fatal: logged at fatal level, and the process exits with status 1.

#include <httplib.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "server/endpoints.h"
#include "server/router.h"
#include "server/seams.h"

namespace server {

struct ServiceOptions {
    std::chrono::milliseconds shutdownLimit{5000};
    // Connections served at once; more wait for a free thread.
    std::size_t maxRequestThreads = 64;
    // Largest request body read.
    std::size_t maxBodyBytes = 16 * 1024 * 1024;
    // Called with the text of a fatal failure. Default: logs it at fatal level, which ends the
    // process with status 1.
    std::function<void(const std::string&)> fatal;
};

class Service {
  public:
    explicit Service(Dependencies deps, ServiceOptions options = {});
    // Stops a service that was not closed (without the time limit).
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Listens on "host:port" ("127.0.0.1:8081"; port 0 picks a free port) in the background.
    void Run(const std::string& address);
    // The port listened on, once Run has bound it.
    int port() const { return port_; }
    // Graceful shutdown within the limit. Blocks: never call it on an event-loop thread.
    void Close();

  private:
    void fatal(const std::string& text) const;
    // Stops accepting, once: waits until the listener runs, as a stop before that is lost.
    void stopListening();

    ServiceOptions options_;
    Endpoints endpoints_;
    Router router_;
    httplib::Server server_;
    int port_ = 0;
    std::atomic<bool> closing_{false};
    bool stopped_ = false;
    std::thread listener_;
    std::future<void> listenerDone_;
};

}  // namespace server
