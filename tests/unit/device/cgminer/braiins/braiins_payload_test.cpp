// A whole collection of a simulated Braiins OS miner, through the device layer, as the payload
// the cloud receives: byte for byte, for the 24.09 and the 22.08 answers, and the values that
// matter read off those recorded answers by hand.

#include "braiins_farm.h"
#include "device/construction.h"
#include "support/golden.h"
#include "unit/device/cgminer/replay.h"
#include "unit/device/device_test_support.h"

namespace braiins_test {
namespace {

// What the recorded answers the farm plays say (bos_<release>-plus_*.json), read off by hand.
struct RecordedBoard {
    float rate;       // gql_boards: realHashrate.mhs5S / 1000
    float voltage;    // hwDetails.voltageV as hundredths, to one decimal
    float freq;       // hwDetails.frequencyMhz
    int board, chip;  // temperatures "Board" and "Chip", whole degrees
};
struct RecordedPool {
    int accepted, rejected;  // gql_pools: shares
    const char* url;
    const char* stratumHost;
};
struct Recorded {
    const char* firmware;   // version: "BOSer" and its member
    const char* uptime;     // gql_system: uptime.durationS
    std::vector<int> fans;  // gql_system: the fans' rpm
    float consumption;      // gql_system: approxConsumptionW over the boards
    std::vector<RecordedBoard> boards;
    std::vector<RecordedPool> pools;  // every group's, in order
    const char* user;
    const char* hostname;  // gql_system: bos.hostname
};

void expectRecorded(const Json& sent, const Recorded& want) {
    EXPECT_EQ(sent["firmwareVersion"], want.firmware);
    EXPECT_EQ(sent["uptime"], want.uptime);
    EXPECT_EQ(sent["fans"], Json(want.fans));
    ASSERT_EQ(sent["chains"].size(), want.boards.size());
    for (std::size_t i = 0; i < want.boards.size(); ++i) {
        SCOPED_TRACE("board " + std::to_string(i));
        const auto& chain = sent["chains"][i];
        const auto& board = want.boards[i];
        EXPECT_EQ(chain["index"], i);
        EXPECT_EQ(chain["rate"].get<float>(), board.rate);
        EXPECT_EQ(chain["voltage"].get<float>(), board.voltage);
        EXPECT_EQ(chain["freq"].get<float>(), board.freq);
        EXPECT_EQ(chain["consumption"].get<float>(), want.consumption);
        EXPECT_EQ(chain["HWErrors"], 0);
        EXPECT_EQ(chain["tempBoard"], board.board);
        EXPECT_EQ(chain["tempChip"], board.chip);
    }
    // GraphQL has no per-chip readings.
    EXPECT_EQ(sent["chips"], Json::array());
    EXPECT_EQ(sent["chipsTemp"], Json::array());
    ASSERT_EQ(sent["pools"].size(), want.pools.size());
    for (std::size_t p = 0; p < want.pools.size(); ++p) {
        SCOPED_TRACE("pool " + std::to_string(p));
        const auto& pool = sent["pools"][p];
        EXPECT_EQ(pool["priority"], p);
        EXPECT_EQ(pool["accepted"], want.pools[p].accepted);
        EXPECT_EQ(pool["rejected"], want.pools[p].rejected);
        EXPECT_EQ(pool["status"], "Alive");  // ALIVE
        EXPECT_EQ(pool["url"], want.pools[p].url);
        EXPECT_EQ(pool["stratumURL"], want.pools[p].stratumHost);
        EXPECT_EQ(pool["user"], want.user);
    }
    EXPECT_EQ(sent["networkConfig"]["hostname"], want.hostname);
    EXPECT_EQ(sent["networkConfig"]["dhcp"], true);
    EXPECT_EQ(sent["minerConfig"]["ledOn"], false);  // gql_system: faultLight
    EXPECT_EQ(sent["errors"], Json::array());
}

TEST_F(BraiinsFarm, AWholeCollectionIsThePayloadTheCloudExpects) {
    struct Case {
        int miner;
        const char* golden;
        double uptimeSeconds;  // the recorded miner's
        Recorded recorded;
    };
    const Case cases[] = {
        {15,
         "payload_24.09.json",
         717641,
         {"BOSer boser-buildroot 0.1.0-75912fc7",
          "1w 1d 7h 20m 41s",
          {6414, 6414, 6354, 6324},
          3572.0f / 3,
          {{74099.684069f, 1344.9f, 582.535867f, 56, 71},   // 56.4375, 71.4375
           {82520.210099f, 1344.9f, 611.121011f, 53, 68},   // 53.375, 68.375
           {74457.705937f, 1344.9f, 611.121011f, 52, 67}},  // 52.9375, 67.9375
          {{111393, 239, "stratum+tcp://example.pool.com:3333", "example.pool.com"},
           {13, 0, "stratum+tcp://example.pool2.com:3333", "example.pool2.com"}},
          "asic_rs.test",
          "IC078"}},
        {16,
         "payload_22.08.json",
         1189,
         {"BOSer boser-openwrt 0.1.0-11012d53",
          "19m 49s",
          {4080, 5580, 0, 0},
          735.0f / 3,
          {{2966.950392f, 909.7f, 420.170944f, 71, 81},   // 71, 81.625
           {3022.858545f, 909.7f, 420.170944f, 75, 89},   // 75.375, 89.25
           {2946.869125f, 909.7f, 420.170944f, 66, 80}},  // 66.125, 80
          {{31, 0, "stratum+tcp://btc1.example.pool:3333", "btc1.example.pool"},
           {18, 0, "stratum+tcp://btc2.example.pool:3333", "btc2.example.pool"}},
          "asic-rs.test",
          "miner-60726c"}},
    };
    device_test::ArpTable noArpEntries;
    auto environment = device_test::testEnvironment(noArpEntries);
    const device::ConfigDevice config{.TimeoutRequest = 5s, .TimeoutCacheLog = 5s};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        // Readings taken at a fixed time, so that the uptime is the recorded one.
        const auto started = state(c.miner)["minerStartedAt"].get<std::int64_t>();
        patch(c.miner, {{"clockMs", started + static_cast<std::int64_t>(c.uptimeSeconds * 1000)}});
        auto built = device_test::run(
            device::NewDevice(environment, address(c.miner), "root", "root", 7, config));
        ASSERT_TRUE(built.has_value()) << built.error().message;
        const auto payload = device_test::run((*built)->GetPayload());
        ASSERT_TRUE(payload.has_value()) << payload.error().message;
        EXPECT_TRUE(test_support::matchesGolden(
            *payload, test_support::golden(std::string("braiins/") + c.golden)));
        expectRecorded(Json::parse(*payload), c.recorded);
    }
}

}  // namespace
}  // namespace braiins_test
