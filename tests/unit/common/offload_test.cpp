#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "common/async.h"

namespace {

struct Threads {
    std::thread::id loop;
    std::thread::id work;
    std::thread::id after;
};

TEST(Offload, RunsWorkOnThePoolAndResumesOnTheLoop) {
    asio::io_context loop;
    asio::thread_pool pool(1);
    Threads seen;
    int value = 0;
    asio::co_spawn(
        loop,
        [&]() -> common::Task<void> {
            seen.loop = std::this_thread::get_id();
            value = co_await common::offload(pool, [&] {
                seen.work = std::this_thread::get_id();
                return 42;
            });
            seen.after = std::this_thread::get_id();
        },
        asio::detached);
    loop.run();
    pool.join();
    EXPECT_EQ(value, 42);
    EXPECT_NE(seen.work, seen.loop);
    EXPECT_EQ(seen.after, seen.loop);
}

TEST(Offload, AFailureComesBackOnTheLoop) {
    asio::io_context loop;
    asio::thread_pool pool(1);
    std::thread::id loopThread;
    std::thread::id caughtOn;
    std::string message;
    asio::co_spawn(
        loop,
        [&]() -> common::Task<void> {
            loopThread = std::this_thread::get_id();
            try {
                co_await common::offload(pool,
                                         []() -> void { throw std::runtime_error("disk gone"); });
            } catch (const std::runtime_error& error) {
                message = error.what();
                caughtOn = std::this_thread::get_id();
            }
        },
        asio::detached);
    loop.run();
    pool.join();
    EXPECT_EQ(message, "disk gone");
    EXPECT_EQ(caughtOn, loopThread);
}

}  // namespace
