#pragma once

// One client connection of the local service, served by a coroutine on a strand of the agent's
// event loop: read a request's header, then its body, each within its own time limit; answer
// what the head alone decides (refused hosts, the console's files, 405) on the loop; hand API
// requests to a request thread; write the answer within a time limit; keep the connection for
// the next request when the client asks to.
//
// A client that is slow to send a header or a body is cut off when its time is up, so it costs
// a socket and a small coroutine for a bounded time and never a thread.

#include <chrono>
#include <cstddef>

#include "common/async.h"
#include "server/connection_registry.h"
#include "server/router.h"
#include "server/task_queue.h"

namespace server {

struct ConnectionLimits {
    // From the connection's start, or the end of the previous answer, until the whole header is
    // in; also the longest a kept-alive connection stays idle.
    std::chrono::milliseconds header{10000};
    // From the end of the header until the whole body is in.
    std::chrono::milliseconds body{30000};
    // Writing one answer.
    std::chrono::milliseconds write{60000};
    // Writing an answer while the service shuts down.
    std::chrono::milliseconds shutdownWrite{1000};
    // The request line and header fields together.
    std::size_t headerBytes = 16 * 1024;
};

// What every connection of one service shares; outlives the connections (the service waits for
// them through the registry).
struct ConnectionParts {
    Router& router;
    GrowingTaskQueue& requestThreads;
    ConnectionRegistry& registry;
    ConnectionLimits limits;
};

// Admits the accepted `socket` (whose executor is a strand of its own) and serves it; refused
// by the registry, it is closed at once.
void serveConnection(asio::ip::tcp::socket socket, ConnectionParts& parts);

}  // namespace server
