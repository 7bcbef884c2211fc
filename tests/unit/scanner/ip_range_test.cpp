#include "scanner/ip_range.h"

#include <gtest/gtest.h>

namespace {

using scanner::IPRangeFormat;
using Addresses = std::vector<std::string>;

struct ExpansionCase {
    std::string value;
    Addresses want;  // when wantError is empty
    std::string wantError;
};

void expectExpansion(const ExpansionCase& c, const common::Result<std::vector<std::string>>& got) {
    if (c.wantError.empty()) {
        ASSERT_TRUE(got.has_value()) << c.value << ": " << got.error().message;
        EXPECT_EQ(*got, c.want) << c.value;
    } else {
        ASSERT_FALSE(got.has_value()) << c.value;
        EXPECT_EQ(got.error().message, c.wantError) << c.value;
    }
}

TEST(RangeIPGetter, ExpandsAndRefuses) {
    const ExpansionCase cases[] = {
        {"192.168.1.1-192.168.1.3", {"192.168.1.1", "192.168.1.2", "192.168.1.3"}, ""},
        {"192.168.1.5-192.168.1.5", {"192.168.1.5"}, ""},
        {"192.168.1.5-192.168.1.4", {}, ""},
        {"10.0.0.255-10.0.1.1", {"10.0.0.255", "10.0.1.0", "10.0.1.1"}, ""},
        {"255.255.255.254-255.255.255.255", {"255.255.255.254", "255.255.255.255"}, ""},
        // The last part, with its leading blank, is parsed and stepped before the first.
        {"192.168.1.1 - 192.168.1.3", {}, "Ip = nil"},
        {"1.2.3.4-x", {}, "Ip = nil"},
        {"x-1.2.3.4", {}, "invalid IP range: x-1.2.3.4"},
        {"x-y", {}, "Ip = nil"},
        {"1.2.3.4", {}, "wrong ipRange 1.2.3.4"},
        {"1.2.3.4-1.2.3.5-1.2.3.6", {}, "wrong ipRange 1.2.3.4-1.2.3.5-1.2.3.6"},
        {"", {}, "wrong ipRange "},
        {"192.168.1.010-192.168.1.12", {}, "invalid IP range: 192.168.1.010-192.168.1.12"},
        {"192.168.1.10-192.168.1.8", {}, "reversed ipRange 192.168.1.10-192.168.1.8"},
        {"0.0.0.1-0.0.0.0", {}, ""},
        {"10.0.0.0-10.1.0.0",
         {},
         "ipRange 10.0.0.0-10.1.0.0 has 65537 addresses, the limit is 65536"},
        {"0.0.0.0-255.255.255.255",
         {},
         "ipRange 0.0.0.0-255.255.255.255 has 4294967296 addresses, the limit is 65536"},
        {"fe80::1-fe80::5", {}, "IPv6 is not supported: fe80::1-fe80::5"},
        {"10.0.0.1-::ffff:10.0.0.5", {}, "IPv6 is not supported: 10.0.0.1-::ffff:10.0.0.5"},
    };
    for (const auto& c : cases) {
        expectExpansion(c, scanner::rangeIPGetter(c.value));
    }
}

TEST(RangeIPGetter, LargestAllowedRangeIsComplete) {
    const auto got = scanner::rangeIPGetter("10.7.0.0-10.7.255.255");
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->size(), 65536u);
    EXPECT_EQ(got->front(), "10.7.0.0");
    EXPECT_EQ(got->back(), "10.7.255.255");
    EXPECT_EQ(scanner::rangeIPGetter("10.0.0.1-10.0.0.4", 3).error().message,
              "ipRange 10.0.0.1-10.0.0.4 has 4 addresses, the limit is 3");
}

TEST(CIDRGetter, ExpandsAndRefuses) {
    const std::string formatError =
        "please Input a valid CIDR in this format (192.168.1.1/24, 10.0.0.0/8)";
    const ExpansionCase cases[] = {
        {"10.0.0.7/30", {"10.0.0.4", "10.0.0.5", "10.0.0.6", "10.0.0.7"}, ""},
        {"10.1.2.3/32", {"10.1.2.3"}, ""},
        {"10.1.2.3/31", {"10.1.2.2", "10.1.2.3"}, ""},
        {"255.255.255.253/30",
         {"255.255.255.252", "255.255.255.253", "255.255.255.254", "255.255.255.255"},
         ""},
        {"10.0.0.0/33", {}, formatError},
        {"10.0.0.0", {}, formatError},
        {"10.0.0.0/", {}, formatError},
        {"10.0.0.0/-1", {}, formatError},
        {"10.0.0.0/ 8", {}, formatError},
        {"10.0.0/8", {}, formatError},
        {"cidr", {}, formatError},
        {"10.0.0.0/15", {}, "CIDR 10.0.0.0/15 has 131072 addresses, the limit is 65536"},
        {"0.0.0.0/0", {}, "CIDR 0.0.0.0/0 has 4294967296 addresses, the limit is 65536"},
        {"fe80::/64", {}, "IPv6 is not supported: fe80::/64"},
    };
    for (const auto& c : cases) {
        expectExpansion(c, scanner::cdirgetter(c.value));
    }
}

TEST(CIDRGetter, BlockIncludesNetworkAndBroadcastAddresses) {
    const auto block24 = scanner::cdirgetter("192.168.1.77/24");
    ASSERT_TRUE(block24.has_value());
    ASSERT_EQ(block24->size(), 256u);
    EXPECT_EQ(block24->front(), "192.168.1.0");
    EXPECT_EQ(block24->back(), "192.168.1.255");

    const auto block16 = scanner::cdirgetter("172.16.9.9/16");
    ASSERT_TRUE(block16.has_value());
    ASSERT_EQ(block16->size(), 65536u);
    EXPECT_EQ(block16->back(), "172.16.255.255");
}

TEST(NextIP, StepsModuloTheAddressSpace) {
    EXPECT_EQ(scanner::nextIP(std::nullopt, 1).error().message, "Ip = nil");
    EXPECT_EQ(scanner::nextIP(0xFFFFFFFF, 1).value(), 0u);
    EXPECT_EQ(scanner::nextIP(0, -1).value(), 0xFFFFFFFFu);
    EXPECT_EQ(scanner::nextIP(0x0A0000FF, 1).value(), 0x0A000100u);
}

TEST(IPv4Text, ParsesOnlyPlainDottedDecimal) {
    EXPECT_EQ(scanner::parseIPv4("0.0.0.0"), 0u);
    EXPECT_EQ(scanner::parseIPv4("255.255.255.255"), 0xFFFFFFFFu);
    EXPECT_EQ(scanner::parseIPv4("192.168.1.20"), 0xC0A80114u);
    for (const char* bad :
         {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "01.2.3.4", " 1.2.3.4", "1.2.3.4 ", "1..2.3",
          "1.2.3.-4", "1.2.3.4/8", "a.b.c.d", "1.2.3.1000"}) {
        EXPECT_FALSE(scanner::parseIPv4(bad).has_value()) << bad;
    }
    EXPECT_EQ(scanner::formatIPv4(0xC0A80114u), "192.168.1.20");
    EXPECT_EQ(scanner::formatIPv4(0xFFFFFFFFu), "255.255.255.255");
}

TEST(ExpandAddresses, SkipsWhatEarlierItemsNamedAcrossJoinedRuns) {
    // Earlier items overlap, touch and straddle later ones; one host name comes twice.
    const std::vector<IPRangeFormat> items = {
        {"range", "10.0.0.4-10.0.0.6"},
        {"CIDR", "10.0.0.0/30"},
        {"ip", "miner.lan"},
        {"range", "10.0.0.2-10.0.0.9"},
        {"ip", "10.0.0.255"},
        {"ip", "miner.lan"},
        {"CIDR", "10.0.0.8/29"},
        {"range", "10.0.0.16-10.0.0.15"},
    };
    testing::internal::CaptureStdout();
    const auto addresses = scanner::expandAddresses(items, scanner::kMaxAddressesPerItem);
    const auto printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(addresses, (Addresses{"10.0.0.4", "10.0.0.5", "10.0.0.6", "10.0.0.0", "10.0.0.1",
                                    "10.0.0.2", "10.0.0.3", "miner.lan", "10.0.0.7", "10.0.0.8",
                                    "10.0.0.9", "10.0.0.255", "10.0.0.10", "10.0.0.11", "10.0.0.12",
                                    "10.0.0.13", "10.0.0.14", "10.0.0.15"}));
    EXPECT_EQ(printed, "");
}

TEST(AddressCount, CountsWhatTheItemsNameWithoutExpandingThem) {
    struct Case {
        std::vector<IPRangeFormat> items;
        std::uint64_t count;
    };
    const Case cases[] = {
        {{{"CIDR", "10.0.0.0/16"}}, 65536},
        {{{"CIDR", "10.0.0.0/8"}}, 16777216},  // over the expansion's limit, still counted
        {{{"CIDR", "0.0.0.0/0"}}, 4294967296},
        {{{"range", "10.0.0.1-10.0.0.10"}, {"ip", "10.0.0.1"}, {"ip", "miner.lan"}}, 12},
        {{{"range", "bad"}, {"ip", "::1"}, {"cidr", "10.0.0.0/8"}, {"CIDR", "10.0.0.0/33"}}, 0},
        {{{"range", "10.0.0.2-10.0.0.1"}}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scanner::addressCount(c.items), c.count) << c.items.front().Value;
    }
}

TEST(ExpandAddresses, KeepsFirstOccurrenceAndReportsRefusedItems) {
    const std::vector<IPRangeFormat> items = {
        {"ip", "10.0.0.2"},      {"range", "10.0.0.1-10.0.0.3"},
        {"cidr", "10.9.9.0/30"},  // types are compared exactly
        {"range", "bad"},        {"CIDR", "10.0.0.0/33"},
        {"ip", "::1"},           {"ip", "miner-7.farm"},  // host names are probed unchanged
        {"CIDR", "10.0.0.2/31"}, {"Range", "10.9.9.1-10.9.9.2"},
    };
    testing::internal::CaptureStdout();
    const auto addresses = scanner::expandAddresses(items, scanner::kMaxAddressesPerItem);
    const auto printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(addresses, (Addresses{"10.0.0.2", "10.0.0.1", "10.0.0.3", "miner-7.farm"}));
    EXPECT_EQ(printed,
              "ScanNetwork wrong ipRange bad\n"
              "address:  10.0.0.0/33  error please Input a valid CIDR in this format "
              "(192.168.1.1/24, 10.0.0.0/8)\n"
              "ScanNetwork IPv6 is not supported: ::1\n");
}

TEST(SortAddresses, NumericOrderThenHostNames) {
    Addresses addresses = {"10.0.0.10", "miner.lan",   "10.0.0.9", "9.255.255.255",
                           "a.lan",     "192.168.0.1", "10.0.1.0"};
    scanner::sortAddresses(addresses);
    EXPECT_EQ(addresses, (Addresses{"9.255.255.255", "10.0.0.9", "10.0.0.10", "10.0.1.0",
                                    "192.168.0.1", "a.lan", "miner.lan"}));
}

}  // namespace
