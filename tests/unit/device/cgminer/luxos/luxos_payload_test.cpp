// One whole state collection of a simulated LuxOS miner (127.0.16.30) through the device
// layer: the payload byte for byte, the values that matter read off the recorded replies by
// hand, and what a sleeping (curtailed) miner reports.

#include <gtest/gtest.h>

#include "device/construction.h"
#include "support/golden.h"
#include "unit/device/cgminer/luxos/luxos_farm.h"
#include "unit/device/cgminer/replay.h"
#include "unit/device/device_test_support.h"

namespace {

using OrderedJson = nlohmann::ordered_json;

constexpr auto kMiner = "127.0.16.30";

// Line n of the miner's log.
std::string logLine(int n) {
    return "2025-04-08 22:" + std::to_string(10 + n) + ":00 INFO line " + std::to_string(n) + "\n";
}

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
            log += logLine(n);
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
    const auto text = payload();
    EXPECT_TRUE(
        test_support::matchesGolden(text, test_support::golden("device/luxos_payload.json")));

    // The values that matter, by hand from the recorded s19kpro_2025.4.8_*.json the farm plays
    // (the identity, network and log are the farm's own).
    const auto sent = OrderedJson::parse(text, nullptr, false);
    ASSERT_TRUE(sent.is_object()) << text;
    EXPECT_EQ(sent["firmwareVersion"], "LUXminer.2025.4.8.220305-57b389c7");  // version
    EXPECT_EQ(sent["uptime"], "57m 33s");                                     // stats: Elapsed 3453
    // fans: the RPM of FAN4, FAN2, FAN1, FAN3, in the reply's order.
    EXPECT_EQ(sent["fans"], OrderedJson::parse("[1920,1920,2340,2340]"));
    // stats: chain_rate1..3, freq1..3 300, chain_hw1..3 0, temp1..3 and temp2_1..3 47;
    // voltageget: 11.88 V as hundredths; power: 1051 W over the three boards.
    const float rates[] = {18910.28f, 18939.95f, 19067.67f};
    ASSERT_EQ(sent["chains"].size(), 3U);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& chain = sent["chains"][i];
        EXPECT_EQ(chain["index"], i);
        EXPECT_EQ(chain["rate"].get<float>(), rates[i]);
        EXPECT_EQ(chain["voltage"].get<float>(), 1188.0f);
        EXPECT_EQ(chain["freq"].get<float>(), 300.0f);
        EXPECT_EQ(chain["consumption"].get<float>(), 1051.0f / 3);
        EXPECT_EQ(chain["HWErrors"], 0);
        EXPECT_EQ(chain["tempBoard"], 47);
        EXPECT_EQ(chain["tempChip"], 47);
        // chain_acs: 77 working chips, each at the board's rate / 77 (245.59, 245.97, 247.63);
        // temp_chip "47-34-34-47", "47-33-33-47", "47-34-34-47": the highest, 47.
        const int share[] = {245, 245, 247};
        EXPECT_EQ(sent["chips"][i], OrderedJson(std::vector<int>(77, share[i])));
        EXPECT_EQ(sent["chipsTemp"][i], OrderedJson(std::vector<int>(77, 47)));
    }
    // pools: Accepted, "Difficulty Accepted" as %f, Rejected with "Difficulty Rejected", Diff,
    // Status and "Stratum URL" of each, in their order.
    const auto& pools = sent["pools"];
    ASSERT_EQ(pools.size(), 4U);
    EXPECT_EQ(pools[0]["accepted"], 724);
    EXPECT_EQ(pools[0]["acceptedDiff"], "20627456.000000");
    EXPECT_EQ(pools[0]["diff"], "32K");
    EXPECT_EQ(pools[0]["status"], "Alive");
    EXPECT_EQ(pools[0]["stratumURL"], "ca.stratum.braiins.com:3333");
    EXPECT_EQ(pools[1]["status"], "Dead");
    EXPECT_EQ(pools[1]["diff"], "0");
    EXPECT_EQ(pools[2]["accepted"], 759);
    EXPECT_EQ(pools[2]["rejected"], 1);
    EXPECT_EQ(pools[2]["rejectedDiff"], "32768.000000");
    EXPECT_EQ(pools[3]["user"], "asic-rs.user2");
    EXPECT_EQ(sent["networkConfig"]["dhcp"], true);          // config: DHCP
    EXPECT_EQ(sent["minerConfig"]["liquidCooling"], false);  // config: Cooling "Air"
    EXPECT_EQ(sent["errors"], OrderedJson::array());
    // The last 30 of the log's 40 lines, for both logs.
    std::string lastLines;
    for (int n = 11; n <= 40; ++n) {
        lastLines += logLine(n);
    }
    EXPECT_EQ(sent["kernelLog"], lastLines);
    EXPECT_EQ(sent["sysLog"], lastLines);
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
