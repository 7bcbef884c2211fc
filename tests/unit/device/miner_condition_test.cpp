// Telling a hashing miner from a sleeping or degraded one: the judgement on a collection's
// snapshot, and whole collections of simulated stock miners (tools/farmsim on 127.0.48.x)
// switched to sleep, half rate and a dead board, with the scrypt miners' rates in their unit.

#include <gtest/gtest.h>

#include <memory>

#include "device/construction.h"
#include "device/device_types/hash_units.h"
#include "device/live_state.h"
#include "device_test_support.h"
#include "support/farm_suite.h"
#include "support/prerequisite.h"

namespace {

using device::Condition;
using device_test::run;

TEST(MinerCondition, FromTheSnapshotOfOneCollection) {
    // The fields map one to one onto the LiveState filled in below, so a row is a complete
    // snapshot as far as this judgement is concerned.
    struct Case {
        const char* what;
        bool answered, mining, boardsKnown;
        int reported, hashing;
        double rate;
        std::optional<double> nominal;
        Condition expected;
    };
    // The rows also fix which rule wins. The 80 % limit is inclusive: 80 of 100 is still Hashing,
    // 79.9 is Degraded. Without a nominal rate even a rate of 10 passes as long as all boards
    // hash. Zero boards mean Sleeping only if the boards were read, and a missing answer outranks
    // everything else in the row.
    const Case cases[] = {
        {"all boards hashing", true, true, true, 3, 3, 100, 100, Condition::Hashing},
        {"no nominal rate to compare", true, true, true, 3, 3, 10, std::nullopt,
         Condition::Hashing},
        {"at 80 % of nominal", true, true, true, 3, 3, 80, 100, Condition::Hashing},
        {"below 80 % of nominal", true, true, true, 3, 3, 79.9, 100, Condition::Degraded},
        {"a dead board", true, true, true, 3, 2, 66, 100, Condition::Degraded},
        {"every board at zero", true, true, true, 3, 0, 0, std::nullopt, Condition::Sleeping},
        {"no board listed", true, true, true, 0, 0, 0, std::nullopt, Condition::Sleeping},
        {"mining stopped by its own word", true, false, true, 3, 3, 100, 100, Condition::Sleeping},
        {"boards not read: taken at its word", true, true, false, 0, 0, 0, std::nullopt,
         Condition::Hashing},
        {"no answer", false, true, true, 3, 3, 100, 100, Condition::Unanswered},
    };
    for (const auto& c : cases) {
        device::LiveState live;
        live.answered = c.answered;
        live.mining = c.mining;
        live.boardsKnown = c.boardsKnown;
        live.boardsReported = c.reported;
        live.boardsHashing = c.hashing;
        live.hashRate = c.rate;
        live.nominalRate = c.nominal;
        EXPECT_EQ(device::conditionOf(live), c.expected) << c.what;
    }
}

const device::ConfigDevice kSwitchedConfig{.TimeoutRequest = std::chrono::seconds(5),
                                           .TimeoutCacheLog = std::chrono::seconds(5)};

// The models are given in miner order, so miner 1 is the S19k Pro, 2 the S9, 3 the L3+ and 4 the
// L7. The farm is shared by the tests of the suite, which is why each change is undone.
class SwitchedFarm : public test_support::FarmSuite<test_support::SimulatedFarm> {
  protected:
    static void SetUpTestSuite() {
        farm_ = std::make_unique<test_support::SimulatedFarm>(
            std::vector<std::string>{"--count", "4", "--base", "127.0.48.1", "--models",
                                     "Antminer S19k Pro,Antminer S9,Antminer L3+,Antminer L7"});
    }

    // One collection of miner `n` after `changes`, which are undone afterwards.
    static device::LiveSnapshot collectedAfter(int n, const std::string& changes,
                                               const std::string& undo) {
        const auto path = "/miners/" + std::to_string(n);
        // EXPECT instead of ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_EQ(farm_->answer("PATCH", path, nlohmann::json::parse(changes)).status, 200);
        device::Environment environment;
        environment.probePassword = "root";
        // The control paths count miners from 1, the list from 0.
        const auto address = farm_->miners().at(n - 1).address;
        // The construction itself runs the one collection, so the changes must be in place before
        // it and no GetPayload is needed.
        auto device =
            run(device::NewDevice(environment, address, "root", "root", n, kSwitchedConfig));
        // Undone before the result is looked at, so a failed construction does not leave the miner
        // switched for the next case.
        EXPECT_EQ(farm_->answer("PATCH", path, nlohmann::json::parse(undo)).status, 200);
        // A failed construction gives nullptr, which callers have to rule out before reading the
        // snapshot.
        return device ? (*device)->LastCollection() : nullptr;
    }
};

TEST_F(SwitchedFarm, SleepHalfRateAndADeadBoardAreToldApart) {
    struct Case {
        int miner;
        const char* changes;
        const char* undo;
        Condition expected;
        int reported, hashing;
    };
    // A sleeping miner still lists its three boards with none hashing, and a dead board stays
    // among the reported ones. At half rate all boards hash, so only the comparison with the
    // nominal rate, 50 % against the limit of 80 %, makes the S9 Degraded.
    const Case cases[] = {
        {1, R"({"hashFactor":1})", R"({})", Condition::Hashing, 3, 3},
        {1, R"({"mining":false})", R"({"mining":true})", Condition::Sleeping, 3, 0},
        {1, R"({"deadBoards":[2]})", R"({"deadBoards":[]})", Condition::Degraded, 3, 2},
        {2, R"({"hashFactor":0.5})", R"({"hashFactor":1})", Condition::Degraded, 3, 3},
        {3, R"({"hashFactor":1})", R"({})", Condition::Hashing, 4, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.miner) + " " + c.changes);
        const auto live = collectedAfter(c.miner, c.changes, c.undo);
        ASSERT_NE(live, nullptr);
        // Without an answer the board counts would say nothing, so the case stops here.
        ASSERT_TRUE(live->answered);
        EXPECT_EQ(device::conditionOf(*live), c.expected);
        EXPECT_TRUE(live->boardsKnown);
        EXPECT_EQ(live->boardsReported, c.reported);
        EXPECT_EQ(live->boardsHashing, c.hashing);
    }
}

// The L3+ and L7 write their MH/s under "GHS": read through the type's unit, an L3+ makes about
// 500 MH/s and an L7 about 9.5 GH/s, not 500 GH/s and 9.5 TH/s.
TEST_F(SwitchedFarm, ScryptRatesReadInTheirOwnUnit) {
    // The limits are in hashes per second: 450 to 550 MH/s for the L3+, 9 to 10 GH/s for the L7.
    for (const auto& [miner, low, high] : {std::tuple{3, 450e6, 550e6}, {4, 9e9, 10e9}}) {
        const auto live = collectedAfter(miner, R"({"hashFactor":1})", R"({})");
        ASSERT_NE(live, nullptr);
        // The model read from the miner selects the unit. A reading of 500 counted in MH/s gives
        // 5e8, inside the limits; taken as GH/s it would give 5e11 and fail the upper one.
        const auto hashes = live->hashRate * device_types::hashUnitOf(live->model).hashesPerReading;
        EXPECT_GT(hashes, low) << live->model;
        EXPECT_LT(hashes, high) << live->model;
    }
}

}  // namespace
