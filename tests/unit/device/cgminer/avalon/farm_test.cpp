// Avalons of every recorded layout played by tools/farmsim on 127.0.18.30 and up: detection,
// a whole collection through the device layer as an exact payload and as the values read off
// the recordings by hand, commands that change the simulated miner, and one exchange at a time
// on the miner's single-threaded API.

#include <gtest/gtest.h>

#include "device/construction.h"
#include "support/farm_suite.h"
#include "support/golden.h"
#include "unit/device/cgminer/avalon/recorded.h"
#include "unit/device/cgminer/avalon/recorded_payload.h"
#include "unit/device/device_test_support.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

const std::vector<std::string> kLayouts = {"1566", "1246", "1066", "q"};

std::string address(const std::string& layout) {
    const auto index = std::find(kLayouts.begin(), kLayouts.end(), layout) - kLayouts.begin();
    return "127.0.18." + std::to_string(30 + index);
}

const device::ConfigDevice kConfig{.TimeoutRequest = 5s, .TimeoutCacheLog = 5s};

class AvalonFarm : public AvalonRecordings {
  protected:
    static void SetUpTestSuite() {
        farm_ = std::make_unique<test_support::SimulatedFarm>(
            std::vector<std::string>{"--family", "avalon", "--models", "1566,1246,1066,q",
                                     "--count", "4", "--base", "127.0.18.30"});
    }
    static void TearDownTestSuite() { farm_.reset(); }
    void SetUp() override {
        AvalonRecordings::SetUp();
        if (IsSkipped() || HasFailure()) {
            return;
        }
        if (farm_->missing() && std::getenv("CI") == nullptr) {
            GTEST_SKIP() << farm_->failure();
        }
        ASSERT_TRUE(farm_->started()) << farm_->failure();
        environment_.probePassword = "root";
        environment_.workerVersion = "v1.7.1";
        environment_.arpCommand = device_test::ArpTable{}.factory();
    }

    static Json control(const std::string& method, const std::string& path, const Json& body = {}) {
        const auto answer = farm_->answer(method, path, body);
        EXPECT_EQ(answer.status, 200) << path;
        return answer.status != 0 ? Json::parse(answer.body) : Json();
    }
    static Json state(const std::string& layout) {
        return control("GET", "/miners/" + address(layout));
    }
    static void patch(const std::string& layout, const Json& changes) {
        control("PATCH", "/miners/" + address(layout), changes);
    }

    std::shared_ptr<device::Device> newDevice(const std::string& layout,
                                              const std::string& password = "root") {
        auto built = device_test::run(
            device::NewDevice(environment_, address(layout), "root", password, 7, kConfig));
        EXPECT_TRUE(built.has_value()) << (built ? "" : built.error().message);
        return built.value_or(nullptr);
    }

    device::Environment environment_;
    static inline std::unique_ptr<test_support::SimulatedFarm> farm_;
};

TEST_F(AvalonFarm, EachLayoutIsIdentifiedAndCollectedAsItsExactPayload) {
    for (const auto& layout : kLayouts) {
        patch(layout, {{"clock", "recorded"}});
        const auto info = device_test::run(device::GetDeviceInfo(environment_, address(layout)));
        EXPECT_FALSE(info.error) << layout;
        EXPECT_EQ(info.model, state(layout)["model"]) << layout;
        auto device = newDevice(layout);
        ASSERT_NE(device, nullptr) << layout;
        const auto payload = device_test::run(device->GetPayload());
        ASSERT_TRUE(payload) << layout;
        EXPECT_TRUE(test_support::matchesGolden(
            *payload, test_support::golden("avalon/" + layout + "_payload.json")))
            << layout;
        SCOPED_TRACE(layout);
        expectRecordedPayload(Json::parse(*payload), layout);
    }
}

TEST_F(AvalonFarm, ACollectionAndCommandsAtOnceTakeTheApiOneAtATime) {
    patch("1246", {{"apiOverlaps", 0}, {"led", false}});
    auto device = newDevice("1246");
    ASSERT_NE(device, nullptr);
    auto together = [&]() -> asio::awaitable<std::string> {
        using namespace asio::experimental::awaitable_operators;
        auto [payload, led, profile] =
            co_await (device->GetPayload() && device->LedOn() && device->GetProfileOverclocking());
        co_return std::string(payload ? "payload" : payload.error().message) + " " +
            (led ? "led" : led.error().message) + " " + profile.value_or("no profile");
    };
    EXPECT_EQ(device_test::run(together(), 2),
              R"(payload led {"avalon":{"profile_data":["normal mode","performance mode"],)"
              R"("currentMode":"performance mode"}})");
    const auto after = state("1246");
    EXPECT_EQ(after["apiOverlaps"], 0);
    EXPECT_EQ(after["led"], true);
}

TEST_F(AvalonFarm, CommandsChangeTheMinerAndReadsFollow) {
    auto device = newDevice("1066");
    ASSERT_NE(device, nullptr);
    const auto payloadOf = [&] {
        return Json::parse(device_test::run(device->GetPayload()).value());
    };

    ASSERT_TRUE(device_test::run(device->StopMining()));
    EXPECT_EQ(state("1066")["mining"], false);
    auto stopped = payloadOf();
    EXPECT_EQ(stopped["chains"], Json::array());
    EXPECT_EQ(stopped["uptime"], "0s");

    const interfaces::ControlRequest normal{"change_overclock",
                                            {{"data", {{"profile_name", "normal mode"}}}}};
    ASSERT_TRUE(device_test::run(device->ChangeOverclock(normal)));
    EXPECT_EQ(state("1066")["workMode"], 0);
    EXPECT_EQ(state("1066")["mining"], true);  // the change ends with a reboot
    EXPECT_EQ(
        device_test::run(device->GetProfileOverclocking()),
        R"({"avalon":{"profile_data":["normal mode","performance mode"],"currentMode":"normal mode"}})");

    const interfaces::ControlRequest password{"change_password", {{"new", "n3w&secret"}}};
    ASSERT_TRUE(device_test::run(device->ChangePassword(password)));
    EXPECT_EQ(state("1066")["password"], "n3w&secret");
    // The log page behind Digest is read with the new password.
    EXPECT_EQ(payloadOf()["sysLog"].get<std::string>().rfind("[cgminer] Started cgminer 4.11.1", 0),
              0u);
    patch("1066", {{"password", "root"}});
}

TEST_F(AvalonFarm, AnEmptyReplyOrAnErrorPageFallsBackReadingByReading) {
    patch("q", {{"fault", {{"api", "empty"}, {"web", "serverError"}}}});
    const auto unidentified =
        device_test::run(device::NewDevice(environment_, address("q"), "root", "root", 7, kConfig));
    patch("q", {{"fault", nullptr}});
    ASSERT_FALSE(unidentified);  // an empty "version" identifies nothing
    EXPECT_EQ(unidentified.error().message, "unknown type device ip:" + address("q"));

    auto live = newDevice("q");
    ASSERT_NE(live, nullptr);
    patch("q", {{"fault", {{"api", "empty"}, {"web", "serverError"}}}});
    const auto payload = Json::parse(device_test::run(live->GetPayload()).value());
    patch("q", {{"fault", nullptr}});
    EXPECT_EQ(payload["firmwareVersion"], "unknown");
    EXPECT_EQ(payload["chains"], nullptr);
    EXPECT_EQ(payload["fans"], Json::array());
    EXPECT_EQ(payload["networkConfig"], nullptr);
    EXPECT_EQ(payload["mac"], "unknown");
    // The log read answers the page as it came.
    EXPECT_NE(payload["sysLog"].get<std::string>().find("500"), std::string::npos);
}

}  // namespace
