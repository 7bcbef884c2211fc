// Turns for requests to one server: the limit, the order of waiters, a wait that runs out and
// one that is cancelled.

#include "transport/rest/request_limiter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_loop.h"

namespace {

using namespace transport::testing;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using transport::RequestLimiter;

asio::awaitable<void> waitAMoment(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

TEST(RequestLimiter, GivesTurnsUpToItsLimitThenInTheOrderAsked) {
    TestLoop loop;
    auto limiter = RequestLimiter::create(loop.executor(), 2);
    auto scenario = [&]() -> common::Task<std::vector<std::string>> {
        std::vector<std::string> order;
        auto first = co_await limiter->acquire(1s);
        auto second = co_await limiter->acquire(1s);
        if (!first || !second) {
            co_return std::vector<std::string>{"no first turns"};
        }
        const auto waiter = [&](std::string name) -> common::Task<void> {
            auto turn = co_await limiter->acquire(5s);
            order.push_back(name + (turn ? " granted" : " refused: " + turn.error().message));
            co_await waitAMoment(5ms);
        };
        auto executor = co_await asio::this_coro::executor;
        auto third = asio::co_spawn(executor, waiter("third"), asio::use_awaitable);
        co_await waitAMoment(20ms);
        auto fourth = asio::co_spawn(executor, waiter("fourth"), asio::use_awaitable);
        co_await waitAMoment(20ms);
        order.push_back("two held, two waiting");
        *first = RequestLimiter::Turn();  // gives its turn back
        co_await std::move(third);
        *second = RequestLimiter::Turn();
        co_await std::move(fourth);
        co_return order;
    };
    EXPECT_EQ(loop.run(scenario()), (std::vector<std::string>{"two held, two waiting",
                                                              "third granted", "fourth granted"}));
}

TEST(RequestLimiter, AWaitThatRunsOutOrIsCancelledLeavesNoTurnTaken) {
    TestLoop loop;
    auto limiter = RequestLimiter::create(loop.executor(), 1);
    auto scenario = [&]() -> common::Task<std::vector<std::string>> {
        std::vector<std::string> seen;
        auto held = co_await limiter->acquire(1s);
        const auto late = co_await limiter->acquire(30ms);
        seen.push_back(late ? "granted" : late.error().message);
        // Cancelled by the timer that wins the race.
        auto raced = co_await (limiter->acquire(10s) || waitAMoment(30ms));
        seen.push_back(raced.index() == 1 ? "cancelled" : "granted");
        *held = RequestLimiter::Turn();
        // Neither the lapsed nor the cancelled wait kept a turn: the next one is granted at once.
        const auto next = co_await limiter->acquire(30ms);
        seen.push_back(next ? "granted" : next.error().message);
        co_return seen;
    };
    EXPECT_EQ(loop.run(scenario()),
              (std::vector<std::string>{
                  "waited for its turn past the time limit (at most 1 request at a time)",
                  "cancelled", "granted"}));
}

}  // namespace
