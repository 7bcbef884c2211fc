#pragma once

// Runs a coroutine to completion on a fresh event loop with `threads` threads (more than one
// exercises the strands), and hands back its result.

#include <future>
#include <thread>
#include <vector>

#include "common/async.h"

namespace testing_support {

template <class T>
T runCoroutine(asio::awaitable<T> task, int threads = 1) {
    asio::io_context context;
    auto future = asio::co_spawn(context, std::move(task), asio::use_future);
    std::vector<std::thread> extra;
    for (int i = 1; i < threads; ++i) {
        extra.emplace_back([&] { context.run(); });
    }
    context.run();
    for (auto& thread : extra) {
        thread.join();
    }
    return future.get();
}

}  // namespace testing_support
