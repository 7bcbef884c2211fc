#pragma once

// The agent's asynchronous vocabulary: Boost.Asio with C++20 coroutines.
// One io_context run by a few threads is the event loop; blocking work (SQLite, processes,
// compression) hops onto a small thread pool with `offload` and comes back.

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <type_traits>
#include <utility>

namespace asio = boost::asio;

namespace common {

template <class T>
using Task = asio::awaitable<T>;

// Runs `work` on `pool` and resumes the caller on its own executor afterwards.
template <class F>
asio::awaitable<std::invoke_result_t<F>> offload(asio::thread_pool& pool, F work) {
    auto home = co_await asio::this_coro::executor;
    co_await asio::post(pool.get_executor(), asio::use_awaitable);
    if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
        work();
        co_await asio::post(home, asio::use_awaitable);
    } else {
        auto result = work();
        co_await asio::post(home, asio::use_awaitable);
        co_return result;
    }
}

}  // namespace common
