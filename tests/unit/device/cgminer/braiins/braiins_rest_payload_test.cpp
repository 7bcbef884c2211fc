// A whole collection of a simulated Braiins OS 25.07 miner, through the device layer, as the
// payload the cloud receives: byte for byte, the values that matter read off the recorded
// answers by hand, and what the collection asked the miner.

#include <algorithm>

#include "braiins_rest_farm.h"
#include "device/construction.h"
#include "support/golden.h"
#include "unit/device/cgminer/replay.h"
#include "unit/device/device_test_support.h"

namespace braiins_test {
namespace {

constexpr int kPayloadMiner = 11;

TEST_F(BraiinsRestFarm, AWholeCollectionOf2507IsThePayloadTheCloudExpects) {
    // Readings taken at a fixed time: the recorded uptime of the mining program, 69685 s.
    const auto started = state(kPayloadMiner)["minerStartedAt"].get<std::int64_t>();
    patch(kPayloadMiner, {{"clockMs", started + 69685 * 1000}});
    device_test::ArpTable noArpEntries;
    auto environment = device_test::testEnvironment(noArpEntries);
    const device::ConfigDevice config{.TimeoutRequest = 5s, .TimeoutCacheLog = 5s};
    auto built = device_test::run(
        device::NewDevice(environment, address(kPayloadMiner), "root", "root", 7, config));
    ASSERT_TRUE(built.has_value()) << built.error().message;
    clearRequests(kPayloadMiner);
    const auto payload = device_test::run((*built)->GetPayload());
    ASSERT_TRUE(payload.has_value()) << payload.error().message;
    EXPECT_TRUE(
        test_support::matchesGolden(*payload, test_support::golden("braiins/payload_25.07.json")));

    // The same values by hand from bos_25.07_rest_*.json.
    const auto sent = Json::parse(*payload);
    EXPECT_EQ(sent["firmwareVersion"], "BOSer boser-buildroot 0.1.0-3881c51d");
    EXPECT_EQ(sent["uptime"], "19h 21m 25s");  // bosminer_uptime_s 69685
    EXPECT_EQ(sent["fans"], Json::parse("[5904,5874,5874,5904]"));
    const auto chain = [&](int i, const char* member) { return sent["chains"][i][member]; };
    // last_5s 50137.729... GH/s; 12.938 V as hundredths; 486704545 Hz; 3137 W over 3 boards.
    EXPECT_EQ(chain(0, "rate").get<float>(), 50137.72942148807f);
    EXPECT_EQ(chain(0, "voltage").get<float>(), 1293.8f);
    EXPECT_EQ(chain(0, "freq").get<float>(), 486.704545f);
    EXPECT_EQ(chain(0, "consumption").get<float>(), 3137.0f / 3);
    EXPECT_EQ(chain(2, "tempBoard"), 54);
    EXPECT_EQ(chain(2, "tempChip"), 69);
    // 110 chips a board, each at the board's rate / 110 and its highest chip temperature.
    EXPECT_EQ(sent["chips"][1], Json(std::vector<int>(110, 435)));
    EXPECT_EQ(sent["chipsTemp"][0], Json(std::vector<int>(110, 70)));
    EXPECT_EQ(sent["pools"][0]["accepted"], 10460);
    EXPECT_EQ(sent["pools"][0]["rejected"], 18);
    EXPECT_EQ(sent["pools"][1]["diff"], "262144.000000");
    EXPECT_EQ(
        sent["networkConfig"],
        Json::parse(R"({"hostname":"Antminer","dhcp":true,"ipaddress":")" + address(kPayloadMiner) +
                    R"(","netmask":"255.255.255.0","gateway":"10.107.0.1",)"
                    R"("dnsservers":"127.0.0.1"})"));
    EXPECT_EQ(sent["errors"], Json::array());
    EXPECT_EQ(sent["minerConfig"]["ledOn"], false);
    EXPECT_EQ(sent["minerConfig"]["liquidCooling"], false);

    // A collection asks each REST source once, with the token it already holds; the logs come
    // from GraphQL.
    auto asked = restRequests(kPayloadMiner);
    std::ranges::sort(asked);
    EXPECT_EQ(asked,
              (std::vector<std::string>{
                  "GET actions/locate 200", "GET configuration/miner 200", "GET cooling/state 200",
                  "GET miner/details 200", "GET miner/errors 200", "GET miner/hw/hashboards 200",
                  "GET miner/stats 200", "GET network 200", "GET pools 200"}));
    patch(kPayloadMiner, {{"clockMs", nullptr}});
}

// Every REST answer of a collection needs the login: with a wrong password the collection asks
// for it once, and reports the readings as failed rather than empty.
TEST_F(BraiinsRestFarm, ACollectionWithAWrongPasswordCostsOneRefusedLogin) {
    device_test::ArpTable noArpEntries;
    auto environment = device_test::testEnvironment(noArpEntries);
    const device::ConfigDevice config{.TimeoutRequest = 5s, .TimeoutCacheLog = 5s};
    auto built =
        device_test::run(device::NewDevice(environment, address(6), "root", "wrong", 8, config));
    ASSERT_TRUE(built.has_value()) << built.error().message;
    const int before = state(6)["failedRestLogins"].get<int>();
    const auto payload = device_test::run((*built)->GetPayload());
    ASSERT_TRUE(payload.has_value()) << payload.error().message;
    EXPECT_EQ(state(6)["failedRestLogins"].get<int>() - before, 1);
    const auto sent = Json::parse(*payload);
    EXPECT_TRUE(sent["chains"].is_null());
    EXPECT_TRUE(sent["networkConfig"].is_null());
    EXPECT_EQ(sent["firmwareVersion"], "BOSer boser-buildroot 0.1.0-3881c51d");
}

}  // namespace
}  // namespace braiins_test
