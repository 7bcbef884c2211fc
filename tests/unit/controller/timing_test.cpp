// Periods from the settings row, the test knob for the fixed waits, the ticker and the stop
// signal.

#include "controller/timing.h"

#include <gtest/gtest.h>

#include <map>

#include "controller/stop_signal.h"
#include "unit/controller/controller_fixture.h"

namespace controller_test {
namespace {

controller::Getenv environment(std::map<std::string, std::string> values) {
    auto shared = std::make_shared<std::map<std::string, std::string>>(std::move(values));
    return [shared](const char* name) -> const char* {
        const auto found = shared->find(name);
        return found == shared->end() ? nullptr : found->second.c_str();
    };
}

TEST(SettingsTest, MillisecondsBecomeDurationsAndNonPositivePeriodsTakeTheirDefault) {
    auto config = database::defaultConfig();
    config.HTTPTimeout = 1500;
    config.WsWriteTimeout = 0;
    config.PasswordVerificationTimeout = -5;
    config.RequestTimeout = 250;
    config.CacheLogTimeout = 9000;
    config.WhatsminerDownloadLog = false;

    const auto settings = controller::settingsFrom(config);
    EXPECT_EQ(settings.HTTPTimeout, 1500ms);
    EXPECT_EQ(settings.WsWriteTimeout, 5000ms);
    EXPECT_EQ(settings.PasswordVerificationTimeout, 600000ms);
    EXPECT_EQ(settings.RetryConnectionTimeout, 60000ms);
    EXPECT_EQ(settings.DatabaseConf.TimeoutRequest, 250ms);
    EXPECT_EQ(settings.DatabaseConf.TimeoutCacheLog, 9000ms);
    EXPECT_FALSE(settings.DatabaseConf.WhatsminerDownloadLog);
    EXPECT_TRUE(settings.DatabaseConf.LoadingARP);
}

TEST(SettingsTest, TimeScaleShortensOnlyTheFixedWaits) {
    const controller::RoutineTiming production;
    EXPECT_EQ(production.retryWait, 60s);
    EXPECT_EQ(production.socketRetrySleep, 5s);
    EXPECT_EQ(production.commandRefresh, 5s);
    EXPECT_EQ(production.availabilityPeriod, 300s);

    const auto scaled =
        controller::timingFromEnvironment(environment({{"VETRA_TEST_TIME_SCALE", "0.01"}}));
    EXPECT_EQ(scaled.retryWait, 600ms);
    EXPECT_EQ(scaled.socketRetrySleep, 50ms);
    EXPECT_EQ(scaled.commandRefresh, 50ms);
    EXPECT_EQ(scaled.availabilityPeriod, 3s);

    for (const char* ignored : {"", "0", "-1", "fast", "0.5s", "nan"}) {
        const auto timing =
            controller::timingFromEnvironment(environment({{"VETRA_TEST_TIME_SCALE", ignored}}));
        EXPECT_EQ(timing.availabilityPeriod, 300s) << ignored;
    }
    EXPECT_EQ(controller::timingFromEnvironment(environment({})).retryWait, 60s);
}

TEST_F(ControllerTest, NewControllerRunsWithTheSettingsItIsGivenNotTheStoredRow) {
    auto stored = database::defaultConfig();
    stored.WsWriteTimeout = 9999;
    ASSERT_TRUE(store->UpdateConfig(stored));

    auto given = database::defaultConfig();
    given.WsWriteTimeout = 750;
    given.RequestTimeout = 400;
    given.LoadingARP = false;
    const auto made = controller::newController(dependencies(), given);
    EXPECT_EQ(made->settings().WsWriteTimeout, 750ms);
    EXPECT_EQ(made->settings().HTTPTimeout, 300000ms);
    EXPECT_EQ(made->settings().DatabaseConf.TimeoutRequest, 400ms);
    EXPECT_FALSE(made->settings().DatabaseConf.LoadingARP);
}

TEST(StopSignalTest, CancellingEndsEveryWaitAtOnceAndForGood) {
    asio::io_context io;
    controller::StopSignal stop(io.get_executor());
    std::vector<bool> results;
    const auto started = Clock::now();
    for (int i = 0; i < 3; ++i) {
        asio::co_spawn(
            io, [&]() -> asio::awaitable<void> { results.push_back(co_await stop.waitFor(60s)); },
            asio::detached);
    }
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            co_await controller::sleepFor(20ms);
            stop.cancel();
            results.push_back(co_await stop.waitFor(60s));
        },
        asio::detached);
    io.run();
    EXPECT_LT(Clock::now() - started, 10s);
    EXPECT_EQ(results, (std::vector<bool>{false, false, false, false}));
}

TEST(StopSignalTest, TickerKeepsItsGridAndDeliversALateTickAtOnce) {
    asio::io_context io;
    controller::StopSignal stop(io.get_executor());
    std::vector<Clock::duration> ticks;
    Clock::duration busyUntil{};
    bool loopTurned = false, lateTickWaited = true;
    const auto started = Clock::now();
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            controller::Ticker ticker(stop, 100ms);
            co_await ticker.next();
            ticks.push_back(Clock::now() - started);
            co_await controller::sleepFor(250ms);  // busy past the ticks at 200 and 300 ms
            busyUntil = Clock::now() - started;
            // A handler queued now runs at the loop's next turn: the late tick comes before it.
            asio::post(io, [&] { loopTurned = true; });
            co_await ticker.next();
            ticks.push_back(Clock::now() - started);
            lateTickWaited = loopTurned;
            co_await ticker.next();
            ticks.push_back(Clock::now() - started);
        },
        asio::detached);
    io.run();
    ASSERT_EQ(ticks.size(), 3U);
    EXPECT_GE(ticks[0], 100ms);
    EXPECT_GE(ticks[1], 350ms);  // at once after the busy spell
    EXPECT_FALSE(lateTickWaited) << "the late tick waited for the loop";
    EXPECT_LT(ticks[1] - busyUntil, 25ms);  // long before the next grid point, 400 ms
    EXPECT_GE(ticks[2], 400ms);             // the next grid point
}

}  // namespace
}  // namespace controller_test
