// The cloud's command parameters: what the miner would refuse, or could not take, is refused
// here before anything is sent.

#include "device/whatsminer/command_requests.h"

#include <gtest/gtest.h>

namespace {

using namespace whatsminer;
using Json = nlohmann::json;

std::string errorOf(const auto& result) {
    return result ? std::string() : result.error().message;
}

TEST(PoolsRequest, OneToThreePoolsWithEveryMember) {
    const auto pool = [](int n) {
        return Json{{"url", "stratum+tcp://p" + std::to_string(n) + ":3333"},
                    {"user", "w" + std::to_string(n)},
                    {"pass", "x"}};
    };
    const auto two = poolsRequest(Json{{"pools", {pool(1), pool(2)}}}, "op");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->size(), 2u);
    EXPECT_EQ((*two)[1].url, "stratum+tcp://p2:3333");
    struct Case {
        Json config;
        std::string error;
    } cases[] = {
        {Json{{"pools", {pool(1), pool(2), pool(3), pool(4)}}},
         "op error: the miner takes at most 3 pools, not 4"},
        {Json{{"pools", Json::array()}}, "op error: pools must be a list of one to three pools"},
        {Json(), "op error: pools must be a list of one to three pools"},
        {Json{{"pools", {pool(1), Json{{"url", "u"}, {"user", "w"}}}}},
         "op error: pools[1].pass not found or not a string"},
        {Json{{"pools", {Json{{"url", 7}, {"user", "w"}, {"pass", "x"}}}}},
         "op error: pools[0].url not found or not a string"},
        {Json{{"pools", {"stratum+tcp://p:1"}}}, "op error: pools[0] is not an object"},
        // A line feed or a NUL would end the text in the miner's settings.
        {Json{{"pools",
               {pool(1),
                Json{{"url", "stratum+tcp://p:1\npool2=evil"}, {"user", "w"}, {"pass", "x"}}}}},
         "op error: pools[1].url holds a control character"},
        {Json{{"pools", {Json{{"url", "u"}, {"user", std::string("w\0x", 3)}, {"pass", "x"}}}}},
         "op error: pools[0].user holds a control character"},
        {Json{{"pools", {Json{{"url", "u"}, {"user", "w"}, {"pass", "x\r"}}}}},
         "op error: pools[0].pass holds a control character"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf(poolsRequest(c.config, "op")), c.error) << c.config.dump();
    }
}

TEST(NetworkRequest, DhcpOrAStaticAddressInDottedForm) {
    const auto dhcp = networkRequest(Json{{"protocol", "dhcp"}}, "op");
    ASSERT_TRUE(dhcp);
    EXPECT_TRUE(dhcp->dhcp);
    const auto fixed = networkRequest(Json{{"protocol", "static"},
                                           {"ip", "192.168.1.20"},
                                           {"mask", "255.255.255.0"},
                                           {"gateway", "192.168.1.1"},
                                           {"dnsservers", "192.168.1.1, 8.8.8.8"},
                                           {"hostname", "rack7"}},
                                      "op");
    ASSERT_TRUE(fixed) << fixed.error().message;
    EXPECT_EQ(fixed->dns, (std::vector<std::string>{"192.168.1.1", "8.8.8.8"}));
    EXPECT_EQ(fixed->hostname, "rack7");
    for (const auto* name : {"hall-2.rack_7", "WhatsMiner", "m60s"}) {
        auto named = networkRequest(Json{{"protocol", "static"},
                                         {"ip", "192.168.1.20"},
                                         {"mask", "255.255.255.0"},
                                         {"gateway", "192.168.1.1"},
                                         {"dnsservers", "192.168.1.1"},
                                         {"hostname", name}},
                                    "op");
        EXPECT_TRUE(named) << name;
    }
    // DHCP sends no host name: one it could not take does not hold the change back.
    EXPECT_TRUE(networkRequest(Json{{"protocol", "dhcp"}, {"hostname", "a b"}}, "op"));
    const Json good{{"protocol", "static"},
                    {"ip", "192.168.1.20"},
                    {"mask", "255.255.255.0"},
                    {"gateway", "192.168.1.1"},
                    {"dnsservers", "192.168.1.1"}};
    struct Case {
        const char* member;
        Json value;
        std::string error;
    } cases[] = {
        {"protocol", "STATIC", "op error: invalid protocol"},
        {"ip", "192.168.1", "op error: ip \"192.168.1\" is not a dotted IPv4 address"},
        {"ip", "192.168.1.256", "op error: ip \"192.168.1.256\" is not a dotted IPv4 address"},
        {"mask", "255.255.255.0; reboot",
         "op error: mask \"255.255.255.0; reboot\" is not a dotted IPv4 address"},
        {"gateway", nullptr, "op error: gateway not found or not a string"},
        {"dnsservers", "8.8.8.8,",
         "op error: dnsservers \"8.8.8.8,\" is not a list of dotted IPv4 addresses"},
        {"ip", "010.0.0.1", "op error: ip \"010.0.0.1\" is not a dotted IPv4 address"},
        // The host name goes with a static address into the miner's own settings.
        {"hostname", "rack7\nconfig interface 'wan'",
         "op error: hostname is not a host name (letters, digits, -, _ and ., at most 63 bytes)"},
        {"hostname", "rack'7",
         "op error: hostname is not a host name (letters, digits, -, _ and ., at most 63 bytes)"},
        {"hostname", "-rack7",
         "op error: hostname is not a host name (letters, digits, -, _ and ., at most 63 bytes)"},
        {"hostname", std::string(64, 'a'),
         "op error: hostname is not a host name (letters, digits, -, _ and ., at most 63 bytes)"},
    };
    for (const auto& c : cases) {
        auto config = good;
        config[c.member] = c.value;
        EXPECT_EQ(errorOf(networkRequest(config, "op")), c.error) << c.member;
    }
}

TEST(PasswordRequest, ANewPasswordTheFirmwareTakes) {
    const auto taken =
        passwordRequest(Json{{"current", "admin1"}, {"new", "Ab_9"}, {"confirm", "Ab_9"}}, "op");
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->next, "Ab_9");
    struct Case {
        Json config;
        std::string error;
    } cases[] = {
        {Json{{"current", "a"}, {"new", "123456789"}},
         "op error: the new password must be 1 to 8 bytes long"},
        {Json{{"current", "a"}, {"new", ""}},
         "op error: the new password must be 1 to 8 bytes long"},
        {Json{{"current", "a"}, {"new", "pass-1"}},
         "op error: the new password may hold only letters, digits and _"},
        {Json{{"current", "a"}, {"new", "pass\"1"}},
         "op error: the new password may hold only letters, digits and _"},
        {Json{{"current", "a"}, {"new", "p\xC3\xA9"}},
         "op error: the new password may hold only letters, digits and _"},
        {Json{{"current", "a"}, {"new", "abc"}, {"confirm", "abd"}},
         "op error: confirm differs from new"},
        {Json{{"new", "abc"}}, "op error: current not found or not a string"},
        {Json{{"current", "a"}}, "op error: new not found or not a string"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf(passwordRequest(c.config, "op")), c.error) << c.config.dump();
    }
}

TEST(TuningRequest, OneOfModeLimitOrPercent) {
    const auto mode = tuningRequest(Json{{"power_mode", "high"}}, "op");
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->powerMode, "high");
    const auto limit = tuningRequest(Json{{"power_limit", 3100.0}}, "op");
    ASSERT_TRUE(limit);
    EXPECT_EQ(limit->kind, TuningChange::Kind::PowerLimit);
    EXPECT_EQ(limit->value, 3100);
    EXPECT_EQ(tuningRequest(Json{{"percent", "85"}}, "op")->value, 85);
    struct Case {
        Json config;
        std::string error;
    } cases[] = {
        {Json::object(), "op error: power_mode, power_limit or percent not found"},
        {Json{{"power_mode", "turbo"}}, "op error: power_mode must be low, normal or high"},
        {Json{{"power_limit", 3100.5}},
         "op error: power_limit must be a whole number of watts from 1 to 99999"},
        {Json{{"power_limit", 0}},
         "op error: power_limit must be a whole number of watts from 1 to 99999"},
        {Json{{"percent", 101}}, "op error: percent must be a whole number from 0 to 100"},
        {Json{{"percent", 50}, {"power_mode", "low"}},
         "op error: give only one of power_mode, power_limit and percent"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf(tuningRequest(c.config, "op")), c.error) << c.config.dump();
    }
}

}  // namespace
