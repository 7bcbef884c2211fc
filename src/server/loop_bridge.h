#pragma once

// Request threads of the web service wait for coroutine work on the agent's event loop. The
// reverse never happens: a loop thread never waits for a request thread.

#include <boost/asio/use_future.hpp>

#include "common/async.h"

namespace server {

// Runs `task` on `loop` and blocks the calling (request) thread until it ends. An exception
// of the task is rethrown here.
template <class T>
T awaitOnLoop(const asio::any_io_executor& loop, asio::awaitable<T> task) {
    return asio::co_spawn(loop, std::move(task), asio::use_future).get();
}

}  // namespace server
