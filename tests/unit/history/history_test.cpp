// The rings of the miners' history, its window, its memory and the stored minute's layout.

#include "history/history.h"

#include <gtest/gtest.h>

#include "history/minute_codec.h"

namespace {

using history::MinerPoint;
using history::State;

MinerPoint hashing(float rate) {
    return {
        .rateHs = rate, .maxChipC = 70, .powerW = 3200, .minFanRpm = 5400, .state = State::Hashing};
}

history::Minute minuteOf(std::int64_t at, std::vector<std::int64_t> ids, float rate = 1e14F) {
    history::Minute minute{.minute = at, .miners = {}, .totals = {}};
    for (const auto id : ids) {
        minute.miners.push_back({.id = id, .point = hashing(rate), .lastSeenMs = at * 60000});
    }
    minute.totals.push_back({.algorithm = "sha256",
                             .rateHs = rate * static_cast<double>(ids.size()),
                             .powerW = 3200.0 * static_cast<double>(ids.size()),
                             .miners = static_cast<int>(ids.size()),
                             .hashing = static_cast<int>(ids.size())});
    return minute;
}

TEST(History, MinutesWithoutAPointAreGapsAndTheWindowIsADay) {
    history::History kept;
    constexpr std::int64_t start = 29'000'000;
    kept.record(minuteOf(start, {1}, 1e14F));
    kept.record(minuteOf(start + 3, {1}, 2e14F));  // the agent was away for two minutes
    const auto series = kept.miner(1, start - 1, start + 4);
    ASSERT_TRUE(series);
    ASSERT_EQ(series->points.size(), 6U);
    EXPECT_TRUE(series->points[0].isGap());
    EXPECT_EQ(series->points[1], hashing(1e14F));
    EXPECT_TRUE(series->points[2].isGap());
    EXPECT_TRUE(series->points[3].isGap());
    EXPECT_EQ(series->points[4].rateHs, 2e14F);
    EXPECT_TRUE(series->points[5].isGap());
    EXPECT_FALSE(kept.miner(2, start, start + 3));

    // A day later the first point has left the window, and a point older than the window is
    // not taken.
    kept.record(minuteOf(start + history::kMinutes, {1}));
    EXPECT_TRUE(kept.miner(1, start, start)->points[0].isGap());
    EXPECT_FALSE(kept.miner(1, start + 3, start + 3)->points[0].isGap());
    kept.record(minuteOf(start, {1}, 5e14F));
    EXPECT_TRUE(kept.miner(1, start, start)->points[0].isGap());

    // A miner with no point for a whole window is forgotten; its last answer with it.
    EXPECT_EQ(kept.lastSeenMs(1), (start + history::kMinutes) * 60000);
    kept.record(minuteOf(start + 3 * history::kMinutes, {2}));
    EXPECT_FALSE(kept.miner(1, start, start));
    EXPECT_EQ(kept.lastSeenMs(1), 0);
    EXPECT_EQ(kept.miners(), 1U);
}

TEST(History, TheFarmsTotalsArePerAlgorithm) {
    history::History kept;
    auto minute = minuteOf(100, {1, 2, 3}, 1e14F);
    minute.totals.push_back(
        {.algorithm = "scrypt", .rateHs = 9e9, .powerW = 3400, .miners = 1, .hashing = 0});
    kept.record(minute);
    const auto farm = kept.farm(99, 100);
    ASSERT_EQ(farm.size(), 2U);
    EXPECT_TRUE(farm.at("sha256").points[0].isGap());
    EXPECT_EQ(farm.at("sha256").points[1].rateHs, 3e14F);
    EXPECT_EQ(farm.at("sha256").points[1].miners, 3);
    EXPECT_EQ(farm.at("scrypt").points[1].hashing, 0);
    EXPECT_FALSE(farm.at("scrypt").points[1].isGap());
}

TEST(History, AThousandMinersForADayFitTheBudget) {
    history::History kept;
    std::vector<std::int64_t> ids(1000);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        ids[i] = static_cast<std::int64_t>(i) + 1;
    }
    for (std::int64_t m = 0; m < history::kMinutes; m += 240) {
        kept.record(minuteOf(1000 + m, ids));
    }
    EXPECT_EQ(sizeof(MinerPoint), 12U);
    EXPECT_LE(kept.bytes(), 25U * 1024 * 1024);
}

TEST(MinuteCodec, AStoredMinuteReadsBackAndABrokenOneIsRefused) {
    auto minute = minuteOf(28'999'999, {7, 9000000000LL});
    minute.miners[1].point = {
        .rateHs = 0, .maxChipC = -1, .powerW = 0, .minFanRpm = 0, .state = State::Offline};
    minute.miners[1].lastSeenMs = 0;
    minute.totals.push_back({.algorithm = "", .rateHs = 0, .powerW = 0, .miners = 2, .hashing = 0});
    const auto blob = history::encodeMinute(minute);
    EXPECT_EQ(history::decodeMinute(minute.minute, blob), minute);

    auto newer = blob;
    newer[0] = 2;
    const std::string broken[] = {"", blob.substr(0, blob.size() - 1), blob + "x", newer};
    for (const auto& bytes : broken) {
        EXPECT_FALSE(history::decodeMinute(1, bytes)) << bytes.size();
    }
    auto badState = blob;
    badState[5 + 26] = 99;  // the first miner's state
    EXPECT_FALSE(history::decodeMinute(1, badState));
}

TEST(HistoryStates, NamesReadBack) {
    for (const auto state : {State::Hashing, State::Sleeping, State::Degraded, State::Offline,
                             State::InvalidCredentials, State::Ok}) {
        EXPECT_EQ(history::stateFromName(history::stateName(state)), state);
    }
    EXPECT_EQ(history::stateFromName("melting"), State::Gap);
    EXPECT_EQ(history::stateFromName(""), State::Gap);
}

}  // namespace
