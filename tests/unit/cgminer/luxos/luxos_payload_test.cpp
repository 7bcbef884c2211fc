// One whole state collection of a simulated LuxOS miner (127.0.16.30) through the device
// layer: the payload byte for byte, and what a sleeping (curtailed) miner reports.

#include <gtest/gtest.h>

#include "device/construction.h"
#include "support/golden.h"
#include "unit/cgminer/luxos/luxos_farm.h"
#include "unit/cgminer/replay.h"
#include "unit/device/device_test_support.h"

namespace {

using OrderedJson = nlohmann::ordered_json;

constexpr auto kMiner = "127.0.16.30";

class LuxosPayload : public luxos_test::LuxosFarmSuite {
  protected:
    static void SetUpTestSuite() { startFarm(1, kMiner); }

    void SetUp() override {
        LuxosFarmSuite::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        std::string log;
        for (int n = 1; n <= 40; ++n) {
            log += "2025-04-08 22:" + std::to_string(10 + n) + ":00 INFO line " +
                   std::to_string(n) + "\n";
        }
        farm_->patch(kMiner, {{"uptimeFrozen", true}, {"uptimeSeconds", 3453}, {"log", log}});
    }

    static std::string payload() {
        // No ARP entry: the MAC comes from the miner.
        const device_test::ArpTable arp{""};
        const auto environment = device_test::testEnvironment(arp);
        const device::ConfigDevice config{.TimeoutRequest = std::chrono::seconds(5),
                                          .TimeoutCacheLog = std::chrono::seconds(5)};
        auto built =
            device_test::run(device::NewDevice(environment, kMiner, "root", "any", 16, config));
        if (!built) {
            return built.error().message;
        }
        auto collected = device_test::run((*built)->GetPayload());
        return collected ? *collected : collected.error().message;
    }
};

TEST_F(LuxosPayload, AWholeCollectionByteForByte) {
    EXPECT_TRUE(
        test_support::matchesGolden(payload(), test_support::golden("device/luxos_payload.json")));
}

TEST_F(LuxosPayload, ASleepingMinerHasNoBoardsAndStillItsPools) {
    farm_->patch(kMiner, {{"curtailed", true}});
    const auto text = payload();
    farm_->patch(kMiner, {{"curtailed", false}});
    // Asleep, every board's rate is "0": no chain, no chip; everything else stays.
    auto want = test_support::golden("device/luxos_payload.json");
    want["chains"] = OrderedJson::array();
    want["chips"] = OrderedJson::array();
    want["chipsTemp"] = OrderedJson::array();
    EXPECT_TRUE(test_support::matchesGolden(text, want));
}

}  // namespace
