// A whole collection of simulated VNish miners through the device layer, byte for byte: a 1.3
// line miner (no chips page) and a 1.2 line miner (chips and their temperatures).

#include <gtest/gtest.h>

#include "device/construction.h"
#include "support/golden.h"
#include "unit/device/cgminer/vnish/vnish_farm.h"

namespace {

using cgminer::Json;
using vnish_test::VnishFarm;

constexpr auto kNewLine = "127.0.17.131";  // Antminer S21 Pro, firmware 1.3.5
constexpr auto kOldLine = "127.0.17.132";  // Antminer S19j Pro, firmware 1.2.6

// The farm's logs carry clock times and its uptime runs: both are pinned before collecting.
const Json kPinned{{"uptimeSeconds", 4020},
                   {"replies",
                    {{"web:/api/v1/logs/miner", "miner: chain 1 ok\nminer: chain 2 ok\n"},
                     {"web:/api/v1/logs/system", "system: booted\n"}}}};

class VnishPayload : public vnish_test::FarmTest<VnishPayload> {
  public:
    static std::vector<Json> miners() {
        return {{{"address", kNewLine}, {"model", "Antminer S21 Pro"}},
                {{"address", kOldLine}, {"model", "Antminer S19j Pro"}}};
    }

  protected:
    static common::Result<std::string> payloadOf(const std::string& address) {
        farm_->patch(address, kPinned);
        device::Environment environment;
        environment.probePassword = "admin";
        environment.workerVersion = "v1.7.1";
        // A loopback miner has no ARP entry: the MAC comes from the miner.
        environment.arpCommand = [](std::string_view) {
            return common::Result<scanner::ArpCommand>(
                [] { return common::Result<std::string>(std::string()); });
        };
        const device::ConfigDevice config{.TimeoutRequest = std::chrono::seconds(5),
                                          .TimeoutCacheLog = std::chrono::seconds(5)};
        return testing_support::runCoroutine([&]() -> asio::awaitable<common::Result<std::string>> {
            std::string host = address;
            std::string user = "root";
            std::string password = "admin";
            auto settings = config;
            auto device = co_await device::NewDevice(environment, std::move(host), std::move(user),
                                                     std::move(password), 7, std::move(settings));
            if (!device) {
                co_return std::unexpected(device.error());
            }
            auto payload = co_await (*device)->GetPayload();
            co_return payload;
        }());
    }
};

TEST_F(VnishPayload, ANewLineMinerWithoutAChipsPage) {
    const auto payload = payloadOf(kNewLine);
    ASSERT_TRUE(payload) << payload.error().message;
    EXPECT_TRUE(
        test_support::matchesGolden(*payload, test_support::golden("vnish/s21pro_payload.json")));
}

TEST_F(VnishPayload, AnOldLineMinerWithChipsAndTheirTemperatures) {
    const auto payload = payloadOf(kOldLine);
    ASSERT_TRUE(payload) << payload.error().message;
    EXPECT_TRUE(
        test_support::matchesGolden(*payload, test_support::golden("vnish/s19jpro_payload.json")));
}

TEST_F(VnishPayload, APausedMinerReportsNoBoardsNoPoolsAndNoUptime) {
    farm_->patch(kNewLine, {{"minerState", "stopped"}});
    const auto payload = payloadOf(kNewLine);
    farm_->patch(kNewLine, {{"minerState", "mining"}});
    ASSERT_TRUE(payload) << payload.error().message;
    auto want = test_support::golden("vnish/s21pro_payload.json");
    want["pools"] = nlohmann::ordered_json::array();
    want["chains"] = nlohmann::ordered_json::array();
    want["uptime"] = "0s";
    EXPECT_TRUE(test_support::matchesGolden(*payload, want));
}

}  // namespace
