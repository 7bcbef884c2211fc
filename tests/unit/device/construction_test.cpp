#include "device/construction.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "device_test_support.h"
#include "support/golden.h"
#include "support/log_capture.h"

namespace {

using device_test::ArpTable;
using device_test::run;

// The placeholder address is served without any driver builder and without the ARP table.
device::Environment placeholderOnly(const ArpTable& arp) {
    auto environment = device_test::testEnvironment(arp);
    environment.newCGMiner =
        [](device::DriverRequest request) -> asio::awaitable<device::MinerPtr> {
        ADD_FAILURE() << "a driver was built for " << request.host;
        co_return nullptr;
    };
    return environment;
}

TEST(PlaceholderAddress, NewDeviceCollectsTheCannedStateAndLoadingArpDecidesTheMac) {
    const device::ConfigDevice config{.TimeoutRequest = std::chrono::seconds(300),
                                      .TimeoutCacheLog = std::chrono::seconds(300),
                                      .WhatsminerDownloadLog = true,
                                      .LoadingARP = true};
    {
        const ArpTable arp{"? (0.0.0.0) at 1:2:3:4:5:6 on en0\n"};
        auto device =
            run(device::NewDevice(placeholderOnly(arp), "0.0.0.0", "root", "pw", 7, config));
        ASSERT_TRUE(device.has_value()) << device.error().message;
        EXPECT_EQ((*device)->GetID(), 7);
        EXPECT_EQ((*device)->GetIP(), "0.0.0.0");
        EXPECT_TRUE(test_support::matchesGolden(
            run((*device)->GetPayload()), test_support::golden("device/placeholder_payload.json")));
        EXPECT_EQ(arp.queries->load(), 0);
    }
    {
        // Without LoadingARP the placeholder's MAC is looked up like any other address's.
        const ArpTable arp{"? (0.0.0.0) at 1:2:3:4:5:6 on en0\n"};
        auto withoutArpSwitch = config;
        withoutArpSwitch.LoadingARP = false;
        auto device = run(
            device::NewDevice(placeholderOnly(arp), "0.0.0.0", "root", "pw", 7, withoutArpSwitch));
        ASSERT_TRUE(device.has_value()) << device.error().message;
        const auto payload = nlohmann::json::parse(run((*device)->GetPayload()).value_or("{}"));
        EXPECT_EQ(payload["mac"], "1:2:3:4:5:6");
        EXPECT_EQ(arp.queries->load(), 2);  // the first collection and this one
    }
}

TEST(PlaceholderAddress, IdentifiesAsTheMockModelWithItsOwnMac) {
    test_support::LogCapture log;
    const ArpTable arp{"? (0.0.0.0) at 1:2:3:4:5:6 on en0\n"};
    const auto environment = placeholderOnly(arp);

    const auto info = run(device::GetDeviceInfo(environment, "0.0.0.0"));
    EXPECT_EQ(info.model, "Mock");
    EXPECT_EQ(info.mac, "C8:11:16:00:1A:7E");
    EXPECT_FALSE(info.error.has_value());

    const auto identity = run(device::identifyMiner(environment, "0.0.0.0"));
    EXPECT_EQ(identity.info.model, "Mock");
    EXPECT_EQ(identity.firmware, "0.0.1");

    EXPECT_EQ(run(device::CheckPassword(environment, "0.0.0.0", "anything")), true);
    EXPECT_EQ(run(device::getDeviceType(environment, "0.0.0.0", "pw")),
              device::DriverKind::EmptyDevice);
    EXPECT_EQ(arp.queries->load(), 0);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Create new device EmptyDevice 0.0.0.0",
                                                        "Create new device EmptyDevice 0.0.0.0"}));
}

}  // namespace
