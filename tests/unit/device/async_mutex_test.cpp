/*
 * Exercises the coroutine lock with coroutines that suspend while holding it, first on four
 * threads and then on one. Each test spawns its coroutines before runOn starts the loop, and runOn
 * returns once they have finished, so the results can be read without further locking.
 */
#include "common/async_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

asio::awaitable<void> pause(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

// The calling thread is one of the count, so 4 starts three extra. run() returns when no work is
// left, so work must be queued beforehand.
void runOn(asio::io_context& context, int threads) {
    std::vector<std::thread> extra;
    for (int i = 1; i < threads; ++i) {
        extra.emplace_back([&] { context.run(); });
    }
    context.run();
    for (auto& thread : extra) {
        thread.join();
    }
}

TEST(AsyncMutex, HoldersNeverOverlapAcrossThreadsAndWaitersKeepTheirOrder) {
    asio::io_context context;
    common::AsyncMutex mutex;
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    std::vector<int> order;  // written only while the lock is held
    constexpr int kHolders = 12;
    for (int i = 0; i < kHolders; ++i) {
        // Spawned from one thread before the loop runs: they ask in spawn order.
        asio::co_spawn(
            context,
            [&, i]() -> asio::awaitable<void> {
                auto held = co_await mutex.scoped_lock();
                const int now = ++inside;
                mostInside = std::max(mostInside.load(), now);
                order.push_back(i);
                // Suspending with the lock held gives the other threads time to enter if it fails
                // to exclude them.
                co_await pause(2ms);
                --inside;
            },
            asio::detached);
    }
    runOn(context, 4);
    EXPECT_EQ(mostInside.load(), 1);
    ASSERT_EQ(order.size(), std::size_t{kHolders});
    for (int i = 0; i < kHolders; ++i) {
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    }
    EXPECT_TRUE(mutex.try_lock()) << "the last holder released the lock";
}

TEST(AsyncMutex, AGuardReleasesOnEveryWayOut) {
    asio::io_context context;
    common::AsyncMutex mutex;
    bool secondGotIt = false;
    asio::co_spawn(
        context,
        [&]() -> asio::awaitable<void> {
            auto held = co_await mutex.scoped_lock();
            co_await pause(1ms);
            // Unwinding destroys held, which must release the lock; the handler below swallows the
            // exception.
            throw std::runtime_error("failed while holding the lock");
        },
        [](std::exception_ptr) {});
    asio::co_spawn(
        context,
        [&]() -> asio::awaitable<void> {
            auto held = co_await mutex.scoped_lock();
            // Reached only if the first coroutine's exception released the lock.
            secondGotIt = true;
        },
        asio::detached);
    runOn(context, 1);
    EXPECT_TRUE(secondGotIt);

    common::AsyncMutex::Guard moved;
    {
        ASSERT_TRUE(mutex.try_lock());
        common::AsyncMutex::Guard first(mutex);
        moved = std::move(first);
        EXPECT_FALSE(first.owns_lock());
    }
    // first has been destroyed by now; having given up ownership, it must not have unlocked the
    // mutex.
    EXPECT_FALSE(mutex.try_lock()) << "the moved-to guard still holds it";
    moved.release();
    EXPECT_TRUE(mutex.try_lock());
}

}  // namespace
