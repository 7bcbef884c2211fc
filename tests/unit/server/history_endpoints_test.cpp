// The miners' history as the service keeps it: points taken from the controller's snapshots,
// written to the store, restored by the next process, and served to the console's charts.

#include <nlohmann/json.hpp>

#include "database/connector.h"
#include "server/history_recorder.h"
#include "service_fixture.h"

namespace {

using nlohmann::json;
using server_test::kGoodToken;
using namespace std::chrono_literals;

// A snapshot of a miner that answered at `at`. The rate is in the unit the miner's type reports
// in, and the three fan speeds differ so that a test can tell which of them was recorded.
device::LiveSnapshot answering(std::chrono::system_clock::time_point at, double ghs) {
    auto live = std::make_shared<device::LiveState>();
    live->answered = true;
    live->collectedAt = at;
    live->hashRate = ghs;
    live->maxChipTemp = 74;
    live->power = 3250;
    live->fans = {5520, 5400, 6000};
    return live;
}

// Three miners as the controller would report them at `now`: two that answered a second earlier
// and one that never did. No model is set, so tests that need an algorithm or a unit fill it in.
server::LiveReport farm(std::chrono::system_clock::time_point now) {
    server::LiveReport report;
    report.devices = {
        {.id = 1,
         .ip = "10.0.0.1",
         .correctPassword = true,
         .running = true,
         .last = answering(now - 1s, 100000),
         .lastAnswered = now - 1s},
        {.id = 2,
         .ip = "10.0.0.2",
         .correctPassword = true,
         .running = true,
         .last = answering(now - 1s, 90000),
         .lastAnswered = now - 1s},
        // Away since before this controller started: never heard of here.
        {.id = 3, .ip = "10.0.0.3", .correctPassword = true, .running = false},
    };
    return report;
}

// Each miner's state as the live state judges it and its rate in hashes per second in its own
// type's unit (an L3+ reads MH/s where an S19 reads GH/s); the farm's totals per algorithm.
TEST(HistorySample, APointPerMinerAndTheFarmsTotalsPerAlgorithm) {
    const auto now = std::chrono::system_clock::now();
    auto report = farm(now);
    report.devices[0].model = "antminer_s19";
    report.devices[1].model = "antminer_s19k_pro";
    report.devices[1].condition = device::Condition::Degraded;
    // A snapshot is read-only to its holders. The cast is allowed because `answering` creates the
    // object as non-const and nobody else holds this one.
    auto sleeping = std::const_pointer_cast<device::LiveState>(answering(now - 1s, 0));
    sleeping->mining = false;
    report.devices.push_back({.id = 4,
                              .ip = "10.0.0.4",
                              .model = "antminer_l3_plus",
                              .correctPassword = true,
                              .running = true,
                              .last = answering(now - 1s, 504),
                              .lastAnswered = now - 1s});
    report.devices.push_back({.id = 5,
                              .ip = "10.0.0.5",
                              .model = "antminer_l7",
                              .correctPassword = true,
                              .running = true,
                              .last = sleeping,
                              .lastAnswered = now - 1s});
    report.devices.push_back({.id = 6,
                              .ip = "10.0.0.6",
                              .model = "antminer_s19",
                              .correctPassword = false,
                              .running = true,
                              .last = answering(now - 1s, 95000),
                              .lastAnswered = now - 1s});
    const auto minute = server::sampleMinute(report, 42, now);
    ASSERT_EQ(minute.miners.size(), 6U);
    using history::State;
    // Expected values in the order of the devices. An S19 at 100000 GH/s gives 1e14 hashes per
    // second, an L3+ at 504 MH/s gives 5.04e8. The miner with wrong credentials keeps its measured
    // rate, although its state says otherwise.
    const struct {
        State state;
        float rateHs;
    } want[] = {{State::Hashing, 1e14F}, {State::Degraded, 9e13F},
                {State::Offline, 0},     {State::Hashing, 5.04e8F},
                {State::Sleeping, 0},    {State::InvalidCredentials, 9.5e13F}};
    for (std::size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(minute.miners[i].point.state, want[i].state) << "miner " << i + 1;
        EXPECT_EQ(minute.miners[i].point.rateHs, want[i].rateHs) << "miner " << i + 1;
    }
    EXPECT_EQ(minute.miners[0].point.maxChipC, 74);
    // The slowest of 5520, 5400 and 6000 is what gets recorded, so one failing fan is not hidden
    // by the others.
    EXPECT_EQ(minute.miners[0].point.minFanRpm, 5400);
    // Zero stands for a miner that has never been heard from.
    EXPECT_EQ(minute.miners[2].lastSeenMs, 0);
    // The away miner (10.0.0.3) has no type code: the unknown algorithm, "".
    ASSERT_EQ(minute.totals.size(), 3U);
    // The totals are ordered by the algorithm's name, the empty one first.
    EXPECT_EQ(minute.totals[0].algorithm, "");
    EXPECT_EQ(minute.totals[0].miners, 1);
    EXPECT_EQ(minute.totals[0].rateHs, 0);
    EXPECT_EQ(minute.totals[1].algorithm, "scrypt");
    EXPECT_DOUBLE_EQ(minute.totals[1].rateHs, 5.04e8);
    // The L3+ and the sleeping L7. Both count as miners, but only the first counts as hashing.
    EXPECT_EQ(minute.totals[1].miners, 2);
    EXPECT_EQ(minute.totals[1].hashing, 1);
    EXPECT_EQ(minute.totals[2].algorithm, "sha256");
    // The degraded miner and the one with wrong credentials count here in full, in the rate, in
    // the power and among the three hashing.
    EXPECT_DOUBLE_EQ(minute.totals[2].rateHs, 1e14 + 9e13 + 9.5e13);
    EXPECT_DOUBLE_EQ(minute.totals[2].powerW, 3 * 3250);
    EXPECT_EQ(minute.totals[2].miners, 3);
    EXPECT_EQ(minute.totals[2].hashing, 3);
}

class HistoryEndpoints : public server_test::ServiceTest {
  protected:
    void SetUp() override {
        ServiceTest::SetUp();
        storeToken(kGoodToken);
    }
    // The recorder asks for the store through a function each time instead of keeping a pointer,
    // so it follows whatever store the fixture holds at that moment.
    std::unique_ptr<server::HistoryRecorder> recorder() {
        return std::make_unique<server::HistoryRecorder>([this] { return store.get(); },
                                                         &loop.blocking());
    }
};

TEST_F(HistoryEndpoints, TheHistorySurvivesARestartAndKeepsWhenAMinerWasLastSeen) {
    const auto now = std::chrono::system_clock::now();
    {
        auto first = recorder();
        // Two points with a minute left out between them; the gap must show up in the series
        // below.
        first->takePoints(farm(now - 2min), now - 2min);
        first->takePoints(farm(now), now);
    }
    // The next process: nothing in memory until it restores what the store kept.
    auto next = recorder();
    // Minutes are counted, not points: two minutes of three miners each give 2.
    EXPECT_EQ(next->restore(), 2U);
    deps.history = next.get();
    // This process has not heard from miner 1 yet: its last answer comes from the history, and
    // so does the start of its time offline (not this process's first failed collection). Miner
    // 2 has not been collected yet at all.
    auto fresh = farm(now);
    fresh.devices[0].lastAnswered = {};
    fresh.devices[0].last = nullptr;
    fresh.devices[0].condition = device::Condition::Unanswered;
    // Deliberately a second later than the miner's last answer, so that a `state_since` taken from
    // this process would differ from the expected one.
    fresh.devices[0].conditionSince = now;
    fresh.devices[1].lastAnswered = {};
    fresh.devices[1].last = nullptr;
    controller->setReport(fresh);
    start();

    const auto answer = get("/api/v1/history/miner?id=1&hours=1");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200);
    const auto series = json::parse(answer->body)["result"];
    EXPECT_EQ(series["step_ms"], 60000);
    // One hour in steps of 60000 ms gives 60 places, the newest last: the point of `now` is at 59
    // and the one two minutes earlier at 57.
    ASSERT_EQ(series["rate_hs"].size(), 60U);
    EXPECT_EQ(series["rate_hs"][59], 1e14);
    EXPECT_EQ(series["rate_hs"][58], nullptr);  // the minute between the two points
    EXPECT_EQ(series["rate_hs"][57], 1e14);
    EXPECT_EQ(series["state"][59], "hashing");
    EXPECT_EQ(series["fan"][59], 5400);
    // The last answer that `farm(now)` reported, one second before `now`, in whole milliseconds as
    // the endpoints give it.
    const auto seen =
        std::chrono::duration_cast<std::chrono::milliseconds>((now - 1s).time_since_epoch())
            .count();
    EXPECT_EQ(series["last_seen"], seen);

    const auto stateAnswer = get("/api/v1/devices/state");
    ASSERT_TRUE(stateAnswer);
    ASSERT_EQ(stateAnswer->status, 200) << stateAnswer->body;
    const auto state = json::parse(stateAnswer->body)["result"]["devices"];
    // Miner 2 has no condition set by this process at all, and still gets the same answer from the
    // history as miner 1.
    for (const auto& miner : {state[0], state[1]}) {
        EXPECT_EQ(miner["last_seen"], seen);
        EXPECT_EQ(miner["state"], "offline");
        EXPECT_EQ(miner["state_since"], seen);
        EXPECT_EQ(miner["status"], "offline");
    }
    const auto metrics = get("/metrics")->body;
    EXPECT_NE(metrics.find("vetra_miner_state{device_id=\"1\",address=\"10.0.0.1\",model=\"\","
                           "state=\"offline\"} 1\n"),
              std::string::npos);

    const auto farmAnswer = get("/api/v1/history/farm?hours=24");
    ASSERT_TRUE(farmAnswer);
    ASSERT_EQ(farmAnswer->status, 200) << farmAnswer->body;
    const auto totals = json::parse(farmAnswer->body)["result"];
    // No miner in this report has a model, so all of them fall under the unknown algorithm and
    // make a single series.
    ASSERT_EQ(totals["series"].size(), 1U);
    EXPECT_EQ(totals["series"][0]["algorithm"], "");
    EXPECT_EQ(totals["series"][0]["rate_hs"].size(), 1440U);
    // A day has 1440 minutes, so 1439 is the newest. The count includes the miner that is offline.
    EXPECT_EQ(totals["series"][0]["miners"][1439], 3);

    const auto unknown = get("/api/v1/history/miner?id=77");
    ASSERT_EQ(unknown->status, 200) << unknown->body;
    // An identifier without history is not an error: the series is there, filled with nulls. The
    // request also shows that `hours` may be left out.
    EXPECT_EQ(json::parse(unknown->body)["result"]["rate_hs"][0], nullptr);
    // In turn: no identifier, more than the 24 hours kept, no hours at all, and a value that is
    // not a number.
    for (const auto* bad : {"/api/v1/history/miner", "/api/v1/history/miner?id=1&hours=25",
                            "/api/v1/history/miner?id=1&hours=0", "/api/v1/history/farm?hours=x"}) {
        EXPECT_EQ(get(bad)->status, 400) << bad;
    }
}

TEST_F(HistoryEndpoints, OnlyTheLastDayIsKeptInTheStore) {
    auto recorder = this->recorder();
    const auto now = std::chrono::system_clock::now();
    // The hours are converted because every element of the list must have the same type. Going by
    // the times handed in, the oldest point is only two hours old when the second is taken; it
    // passes the one-day limit with the last, 24 hours and 59 minutes after it.
    for (const auto ago : {std::chrono::minutes(25h), std::chrono::minutes(23h), 1min}) {
        recorder->takePoints(farm(now - ago), now - ago);
    }
    // Reading from time zero asks for everything the store still holds, so a row that was merely
    // too old to be shown would be counted here.
    const auto rows = store->GetHistoryMinutes(0);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), 2U);
}

}  // namespace
