#pragma once

// The agent's asynchronous vocabulary: Boost.Asio with C++20 coroutines.
// One io_context run by a few threads is the event loop; blocking work (SQLite, processes,
// compression) hops onto a small thread pool with `offload` and comes back.

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace asio = boost::asio;

namespace common {

template <class T>
using Task = asio::awaitable<T>;

// Runs `work` on a thread of `pool` and resumes the caller on its own executor afterwards.
// The completion token is bound to the target executor: a plain `post(pool, use_awaitable)`
// would resume the coroutine (and run `work`) back on the caller's executor.
template <class F>
asio::awaitable<std::invoke_result_t<F>> offload(asio::thread_pool& pool, F work) {
    using Result = std::invoke_result_t<F>;
    auto home = co_await asio::this_coro::executor;
    co_await asio::post(asio::bind_executor(pool.get_executor(), asio::use_awaitable));
    std::exception_ptr failure;
    std::optional<std::conditional_t<std::is_void_v<Result>, std::monostate, Result>> result;
    try {
        if constexpr (std::is_void_v<Result>) {
            work();
            result.emplace();
        } else {
            result.emplace(work());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    co_await asio::post(asio::bind_executor(home, asio::use_awaitable));
    if (failure)
        std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<Result>)
        co_return std::move(*result);
}

}  // namespace common
