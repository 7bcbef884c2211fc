// Simulated Whatsminers of both APIs through the device layer: identification (never as a stock
// Antminer), the exact payload of a whole collection of each model, and one exchange per
// request per collection.

#include <gtest/gtest.h>

#include "support/golden.h"
#include "unit/whatsminer/whatsminer_farm.h"

namespace {

using whatsminer_test::Json;
using whatsminer_test::kConfig;

constexpr auto kApi2 = "127.0.33.10";    // WhatsMiner M30S++, API 2
constexpr auto kApi3 = "127.0.33.11";    // WhatsMiner M60S, API 3
constexpr auto kLegacy = "127.0.33.12";  // WhatsMiner M20S, firmware from before 2022-07-29
constexpr auto kPassword = "wm_pass1";

// What a payload depends on that runs on its own: the clocks, and the log with its times. Two
// error codes, which each API (and the legacy summary) reports in its own way.
const Json kPinned{
    {"uptimeFrozen", true},
    {"uptimeSeconds", 93784},
    {"elapsedSeconds", 86400},
    {"log", "2026-01-05 10:00:00 system: booted\n2026-01-05 10:00:09 miner: hashing\n"},
    {"errorCodes",
     {{{"code", "218"}, {"time", "2026-01-05 10:01:00"}, {"reason", "Power input voltage is low."}},
      {{"code", "110"}, {"time", "2026-01-05 10:02:00"}, {"reason", "Intake fan speed error."}}}}};

class WhatsminerDevices : public whatsminer_test::FarmTest<WhatsminerDevices> {
  public:
    // Each with its password changed and its writes switched on, as the maker's tool leaves it.
    static std::vector<Json> miners() {
        const auto enabled = [](const char* address, const char* model) {
            return Json{{"address", address},
                        {"model", model},
                        {"password", kPassword},
                        {"writesEnabled", true}};
        };
        return {enabled(kApi2, "WhatsMiner M30S++"), enabled(kApi3, "WhatsMiner M60S"),
                enabled(kLegacy, "WhatsMiner M20S")};
    }
};

TEST_F(WhatsminerDevices, EachApiIsIdentifiedWithItsModelAndMac) {
    struct Case {
        const char* address;
        const char* model;
    } cases[] = {
        {kApi2, "WhatsMiner M30S++"},
        {kApi3, "WhatsMiner M60S"},
        {kLegacy, "WhatsMiner M20S"},
    };
    for (const auto& c : cases) {
        const auto identity = device_test::run(device::identifyMiner(environment_, c.address));
        EXPECT_FALSE(identity.info.error) << c.address << " " << identity.info.error->message;
        EXPECT_EQ(identity.info.model, c.model);
        EXPECT_EQ(identity.info.mac, farm_->state(c.address)["mac"]) << c.address;
        EXPECT_EQ(identity.firmware, farm_->state(c.address)["firmware"]) << c.address;
        EXPECT_EQ(device_test::run(device::getDeviceType(environment_, c.address, "qvjx")),
                  device::DriverKind::Whatsminer)
            << c.address;
    }
}

// A Whatsminer's cgminer-style API answers "version" with a CGMiner member, which passes the
// stock check; with a "stats" reply that names a type, the stock family would claim it.
TEST_F(WhatsminerDevices, AMinerWhoseRepliesNameTheMakerIsNeverTakenForAStockAntminer) {
    const auto stats =
        R"({"STATUS":[{"STATUS":"S","Code":70,"Msg":"CGMiner stats","Description":"btminer"}],)"
        R"("STATS":[{"Type":"Antminer S19"},{"Elapsed":100}],"id":1})";
    farm_->patch(kApi2, {{"replies", {{"api:stats", stats}}}});
    const auto info = device_test::run(device::GetDeviceInfo(environment_, kApi2));
    farm_->patch(kApi2, {{"replies", nullptr}});
    EXPECT_EQ(info.model, "WhatsMiner M30S++");
    EXPECT_FALSE(info.error);
}

TEST_F(WhatsminerDevices, AFullCollectionOfEachModelIsItsExactPayload) {
    struct Case {
        const char* address;
        const char* golden;
    } cases[] = {
        {kApi2, "m30spp_payload.json"},
        {kApi3, "m60s_payload.json"},
        {kLegacy, "m20s_payload.json"},
    };
    for (const auto& c : cases) {
        farm_->patch(c.address, kPinned);
        auto device = newDevice(c.address, kPassword);
        ASSERT_NE(device, nullptr) << c.address;
        const auto payload = device_test::run(device->GetPayload());
        ASSERT_TRUE(payload) << c.address;
        const auto want = test_support::golden(std::string("whatsminer/") + c.golden);
        EXPECT_TRUE(test_support::matchesGolden(*payload, want)) << c.address;
        // The firmware's JSON quirks change nothing of what is read.
        farm_->patch(c.address, {{"quirks", true}});
        const auto quirky = device_test::run(device->GetPayload());
        farm_->patch(c.address, {{"quirks", false}});
        EXPECT_TRUE(test_support::matchesGolden(quirky, want)) << c.address << " with quirks";
    }
}

TEST_F(WhatsminerDevices, ACollectionSendsEachRequestOnce) {
    struct Case {
        const char* address;
        const char* port;
        std::vector<std::string> requests;
    } cases[] = {
        {kApi2,
         "api",
         {"devdetails", "devs", "get_error_code", "get_miner_info", "get_psu", "get_version",
          "pools", "status", "summary"}},
        {kApi3,
         "api3",
         {"get.device.info", "get.log.download", "get.miner.status", "get.miner.status",
          "get.miner.status"}},
    };
    // A cache that lasts no time: the API 3 collection downloads the log again.
    auto config = kConfig;
    config.TimeoutCacheLog = std::chrono::nanoseconds(1);
    for (const auto& c : cases) {
        auto device = newDevice(c.address, kPassword, config);
        ASSERT_NE(device, nullptr);
        const auto mark = farm_->lastRequest(c.address);
        ASSERT_TRUE(device_test::run(device->GetPayload()));
        auto sent = farm_->commands(c.address, c.port, mark);
        std::sort(sent.begin(), sent.end());
        EXPECT_EQ(sent, c.requests) << c.address;
    }
}

TEST_F(WhatsminerDevices, TheLogExportSwitchDecidesTheSystemLog) {
    farm_->patch(kApi3, kPinned);
    auto config = kConfig;
    config.WhatsminerDownloadLog = false;
    auto off = newDevice(kApi3, kPassword, config);
    ASSERT_NE(off, nullptr);
    const auto mark = farm_->lastRequest(kApi3);
    EXPECT_EQ(Json::parse(device_test::run(off->GetPayload()).value())["sysLog"],
              "systemLog not found");
    const auto sent = farm_->commands(kApi3, "api3", mark);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "get.log.download"), 0);

    auto on = newDevice(kApi3, kPassword);
    ASSERT_NE(on, nullptr);
    EXPECT_EQ(Json::parse(device_test::run(on->GetPayload()).value())["sysLog"], kPinned["log"]);
    // Within the cache's lifetime the log is not fetched again.
    const auto downloads = farm_->state(kApi3)["logDownloads"];
    ASSERT_TRUE(device_test::run(on->GetPayload()));
    EXPECT_EQ(farm_->state(kApi3)["logDownloads"], downloads);
}

}  // namespace
