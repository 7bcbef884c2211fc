#include "controller/stop_signal.h"

#include <boost/asio/experimental/parallel_group.hpp>

namespace controller {

asio::awaitable<bool> StopSignal::waitUntil(Clock::time_point deadline) {
    if (cancelled()) {
        co_return false;
    }
    asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
    auto group = asio::experimental::make_parallel_group(timer.async_wait(asio::deferred),
                                                         done_.async_receive(asio::deferred));
    const auto [order, timerError, receiveError] =
        co_await group.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    co_return order[0] == 0 && !timerError && !cancelled();
}

asio::awaitable<void> sleepFor(Clock::duration duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

asio::awaitable<bool> Ticker::next() {
    const auto now = Clock::now();
    if (next_ <= now) {
        // One tick fell due meanwhile: take it now, and keep the grid for the next.
        const auto skipped = (now - next_) / period_;
        if (missed_ != nullptr && skipped > 0) {
            *missed_ += skipped;
        }
        next_ += period_ * (skipped + 1);
        co_return !stop_.cancelled();
    }
    const auto due = next_;
    next_ += period_;
    co_return co_await stop_.waitUntil(due);
}

}  // namespace controller
