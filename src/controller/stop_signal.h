#pragma once

// The cancellation signal of one run of a device context. cancel() may come from any thread;
// it ends every wait on the signal at once and for good.

#include <atomic>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <chrono>

#include "common/async.h"

namespace controller {

using Clock = std::chrono::steady_clock;

class StopSignal {
  public:
    explicit StopSignal(asio::any_io_executor executor) : done_(std::move(executor), 0) {}
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void cancel() {
        cancelled_.store(true);
        done_.close();
    }
    bool cancelled() const { return cancelled_.load(); }

    // Waits until `deadline` or the cancellation: true when the time ran out, false when
    // cancelled (also when cancelled before the call).
    asio::awaitable<bool> waitUntil(Clock::time_point deadline);
    asio::awaitable<bool> waitFor(Clock::duration duration) {
        return waitUntil(Clock::now() + duration);
    }

  private:
    std::atomic<bool> cancelled_{false};
    asio::experimental::concurrent_channel<void(boost::system::error_code)> done_;
};

// A sleep that no cancellation interrupts.
asio::awaitable<void> sleepFor(Clock::duration duration);

// Fires every `period` from its creation, like a wall clock ticking: a tick that fell due while
// its owner was busy is delivered at once (only one), and the next follows on the same grid.
class Ticker {
  public:
    Ticker(StopSignal& stop, Clock::duration period)
        : stop_(stop), period_(period), next_(Clock::now() + period) {}

    // The next tick: true, or false once the signal is cancelled.
    asio::awaitable<bool> next();
    // Counts into `missed` every tick that passed while the previous period's work was still
    // running (skipped, not made up).
    void countMissedInto(std::atomic<std::int64_t>* missed) { missed_ = missed; }

  private:
    StopSignal& stop_;
    std::atomic<std::int64_t>* missed_ = nullptr;
    Clock::duration period_;
    Clock::time_point next_;
};

}  // namespace controller
