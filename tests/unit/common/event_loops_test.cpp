#include "common/event_loops.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

std::vector<std::size_t> dealt(common::EventLoops& loops, std::size_t devices) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < devices; ++i) {
        const auto executor = loops.next();
        for (std::size_t index = 0; index < loops.size(); ++index) {
            if (executor == loops.executor(index)) {
                order.push_back(index);
            }
        }
    }
    return order;
}

TEST(EventLoops, DealsDevicesFillingEachLoopBeforeTheNextThenInTurn) {
    struct Case {
        std::size_t loops;
        std::size_t devicesBeforeNext;
        std::vector<std::size_t> want;
    };
    const Case cases[] = {
        {3, 0, {0, 1, 2, 0, 1, 2, 0}},
        // Loop 0, the shell's, is filled last.
        {3, 2, {1, 1, 2, 2, 0, 0, 0, 1, 2}},
        {1, 500, {0, 0, 0}},
        {0, 0, {0, 0}},  // at least one loop
    };
    for (const auto& c : cases) {
        common::EventLoops loops(c.loops, c.devicesBeforeNext);
        EXPECT_EQ(dealt(loops, c.want.size()), c.want)
            << c.loops << " loops, " << c.devicesBeforeNext << " before the next";
    }
    EXPECT_GE(common::EventLoops::defaultCount(), 1u);
}

// Each loop runs on a thread of its own, which knows its loop as its own and no other.
TEST(EventLoops, EachLoopHasAThreadOfItsOwn) {
    common::EventLoops loops(2);
    loops.start();
    const auto ask = [&](std::size_t on, std::size_t about) {
        std::promise<std::pair<bool, bool>> answer;
        asio::post(loops.executor(on), [&] {
            answer.set_value({common::isThisThreadsLoop(loops.executor(about)),
                              common::runsOnThisThread(loops.executor(about))});
        });
        return answer.get_future().get();
    };
    EXPECT_EQ(ask(0, 0), std::pair(true, true));
    EXPECT_EQ(ask(1, 1), std::pair(true, true));
    EXPECT_EQ(ask(0, 1), std::pair(false, false));
    EXPECT_FALSE(common::isThisThreadsLoop(loops.executor(0)));  // the test's own thread
    // A strand of the loop is not the loop itself: work on it still needs the strand.
    EXPECT_FALSE(common::isThisThreadsLoop(asio::make_strand(loops.executor(0))));
    loops.release();
    EXPECT_TRUE([&] {
        for (int i = 0; i < 200 && !loops.stopped(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return loops.stopped();
    }());
}

}  // namespace
