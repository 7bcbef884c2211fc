#pragma once

// Turns for requests to one server: at most `limit` at a time, the others waiting in the order
// they came. A farm's devices report at the same moment; a thousand requests at once would each
// open a TLS connection of their own and hold its memory until the round ends, where a few
// turns reuse the same kept connections one request after another.
//
// A wait has a limit of its own (a request that cannot start in time fails like one that timed
// out) and ends early when the awaiting coroutine is cancelled. Safe to use from any thread: the
// state lives on a strand.

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>

#include "common/async.h"
#include "common/error.h"

namespace transport {

class RequestLimiter : public std::enable_shared_from_this<RequestLimiter> {
  public:
    // Holds one turn until it goes.
    class Turn {
      public:
        Turn() = default;
        explicit Turn(std::shared_ptr<RequestLimiter> limiter) : limiter_(std::move(limiter)) {}
        Turn(Turn&&) noexcept = default;
        Turn& operator=(Turn&& other) noexcept;
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn();

      private:
        std::shared_ptr<RequestLimiter> limiter_;
    };

    static std::shared_ptr<RequestLimiter> create(asio::any_io_executor executor,
                                                  std::size_t limit);

    // A turn, at once or after the ones before it; fails when none came within `wait` (or the
    // wait was cancelled).
    asio::awaitable<common::Result<Turn>> acquire(std::chrono::nanoseconds wait);

    std::size_t limit() const { return limit_; }

  private:
    struct Waiter;
    enum class Outcome { Granted, TimedOut, Cancelled };

    RequestLimiter(asio::any_io_executor executor, std::size_t limit);
    // On the strand.
    void enqueue(std::shared_ptr<Waiter> waiter);
    void release();
    void finish(const std::shared_ptr<Waiter>& waiter, Outcome outcome);

    asio::strand<asio::any_io_executor> strand_;
    const std::size_t limit_;
    std::size_t held_ = 0;
    std::deque<std::shared_ptr<Waiter>> waiting_;
};

}  // namespace transport
