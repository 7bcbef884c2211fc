#include "common/async_mutex.h"

#include <gtest/gtest.h>

#include <algorithm>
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

struct HolderRun {
    int mostInside = 0;
    std::vector<int> order;  // the holders in the order they got the lock
    bool freeAfterwards = false;
};

HolderRun runHolders(int threads) {
    asio::io_context context;
    common::AsyncMutex mutex;
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    HolderRun run;
    constexpr int kHolders = 12;
    for (int i = 0; i < kHolders; ++i) {
        asio::co_spawn(
            context,
            [&, i]() -> asio::awaitable<void> {
                auto held = co_await mutex.scoped_lock();
                const int now = ++inside;
                mostInside = std::max(mostInside.load(), now);
                run.order.push_back(i);  // written only while the lock is held
                co_await pause(2ms);
                --inside;
            },
            asio::detached);
    }
    runOn(context, threads);
    run.mostInside = mostInside.load();
    run.freeAfterwards = mutex.try_lock();
    return run;
}

TEST(AsyncMutex, HoldersNeverOverlapAcrossThreadsAndWaitersKeepTheirOrder) {
    // Four loop threads: the holders may ask in any order, but one holds the lock at a time.
    const auto shared = runHolders(4);
    EXPECT_EQ(shared.mostInside, 1);
    auto sorted = shared.order;
    std::ranges::sort(sorted);
    EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_TRUE(shared.freeAfterwards) << "the last holder released the lock";

    // One loop thread: they ask in spawn order, and get the lock in that order.
    const auto single = runHolders(1);
    EXPECT_EQ(single.order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_TRUE(single.freeAfterwards);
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
            throw std::runtime_error("failed while holding the lock");
        },
        [](std::exception_ptr) {});
    asio::co_spawn(
        context,
        [&]() -> asio::awaitable<void> {
            auto held = co_await mutex.scoped_lock();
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
    EXPECT_FALSE(mutex.try_lock()) << "the moved-to guard still holds it";
    moved.release();
    EXPECT_TRUE(mutex.try_lock());
}

}  // namespace
