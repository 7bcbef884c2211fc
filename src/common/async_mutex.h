#pragma once

// A lock that may be held across `co_await`: waiting for it suspends the coroutine instead of
// blocking a loop thread. Waiters get the lock in the order they asked for it.
//
//   auto held = co_await mutex.scoped_lock();   // released when `held` goes away
//
// Safe to use from several threads of one io_context or from different executors. A waiting
// coroutine resumes on its own executor. A wait is not cancellable: the holder is expected to
// finish its work (every network exchange has a deadline). The mutex must outlive its holders
// and waiters.

#include <boost/asio/any_completion_handler.hpp>
#include <list>
#include <mutex>
#include <utility>

#include "common/async.h"

namespace common {

class AsyncMutex {
  public:
    // Releases the lock it holds when it goes away (unless moved from).
    class Guard {
      public:
        Guard() = default;
        explicit Guard(AsyncMutex& mutex) : mutex_(&mutex) {}
        Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
        Guard& operator=(Guard&& other) noexcept {
            if (this != &other) {
                release();
                mutex_ = std::exchange(other.mutex_, nullptr);
            }
            return *this;
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { release(); }

        bool owns_lock() const { return mutex_ != nullptr; }
        void release() {
            if (mutex_ != nullptr) {
                std::exchange(mutex_, nullptr)->unlock();
            }
        }

      private:
        AsyncMutex* mutex_ = nullptr;
    };

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    // Suspends until the lock is free, then holds it; pair with unlock().
    asio::awaitable<void> lock() {
        if (try_lock()) {
            co_return;
        }
        co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
            [this](auto handler) {
                auto executor = asio::get_associated_executor(handler);
                enqueue({std::move(executor), std::move(handler)});
            },
            asio::use_awaitable);
    }

    asio::awaitable<Guard> scoped_lock() {
        co_await lock();
        co_return Guard(*this);
    }

    bool try_lock() {
        std::lock_guard state(state_);
        if (locked_) {
            return false;
        }
        locked_ = true;
        return true;
    }

    // Hands the lock to the longest waiter, or frees it.
    void unlock() {
        std::unique_lock state(state_);
        if (waiters_.empty()) {
            locked_ = false;
            return;
        }
        auto next = std::move(waiters_.front());
        waiters_.pop_front();
        state.unlock();
        // The lock passes straight to `next`.
        resume(std::move(next));
    }

  private:
    struct Waiter {
        asio::any_io_executor executor;
        asio::any_completion_handler<void()> handler;
    };

    // On the waiter's own executor, never inside the caller of unlock().
    static void resume(Waiter waiter) {
        asio::post(waiter.executor,
                   [handler = std::move(waiter.handler)]() mutable { std::move(handler)(); });
    }

    void enqueue(Waiter waiter) {
        std::unique_lock state(state_);
        if (!locked_) {
            // Freed between try_lock() and here.
            locked_ = true;
            state.unlock();
            resume(std::move(waiter));
            return;
        }
        waiters_.push_back(std::move(waiter));
    }

    std::mutex state_;
    bool locked_ = false;
    // A list, not a deque: an empty one allocates nothing, and most mutexes (one per source a
    // collection reads) never see a waiter.
    std::list<Waiter> waiters_;
};

}  // namespace common
