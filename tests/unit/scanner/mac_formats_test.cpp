#include "scanner/mac_formats.h"

#include <gtest/gtest.h>

namespace {

TEST(NormalizeMAC, PadsLowerCasesAndCountsGroups) {
    struct Case {
        std::string mac;
        std::string want;  // empty: "invalid MAC address format"
    };
    const Case cases[] = {
        {"0:1C:42:A:B:C", "00:1c:42:0a:0b:0c"},
        {"A:B:C:D:E:F", "0a:0b:0c:0d:0e:0f"},
        {"00:1c:42:0a:0b:0c", "00:1c:42:0a:0b:0c"},
        {"zz:1:2:3:4:5", "zz:01:02:03:04:05"},  // digits are not checked
        {"001:1c:42:0a:0b:0c", "001:1c:42:0a:0b:0c"},
        {"00:1c:42:0a:0b", ""},
        {"00:1c:42:0a:0b:0c:0d", ""},
        {"00-1C-42-0A-0B-0C", ""},
        {"unknown", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        const auto got = scanner::NormalizeMAC(c.mac);
        if (c.want.empty()) {
            ASSERT_FALSE(got.has_value()) << c.mac;
            EXPECT_EQ(got.error().message, "invalid MAC address format");
        } else {
            ASSERT_TRUE(got.has_value()) << c.mac;
            EXPECT_EQ(*got, c.want);
        }
    }
}

TEST(GenerateMACFormats, FourFormsOrEmpty) {
    struct Case {
        std::string mac;
        scanner::MACFormats want;
    };
    const scanner::MACFormats standard = {"00:1C:42:0A:0B:0C", "0:1C:42:A:B:C", "00:1c:42:0a:0b:0c",
                                          "0:1c:42:a:b:c"};
    const Case cases[] = {
        {"00:1C:42:0A:0B:0C", standard},
        {"0:1c:42:a:b:c", standard},
        {"00:1c:42:0A:b:C", standard},
        {"00:00:00:00:00:01",
         {"00:00:00:00:00:01", "0:0:0:0:0:1", "00:00:00:00:00:01", "0:0:0:0:0:1"}},
        // Over-long groups: the first twelve characters are cut into pairs.
        {"001:1c:42:0a:0b:0c",
         {"00:11:C4:20:A0:B0", "0:11:C4:20:A0:B0", "00:11:c4:20:a0:b0", "0:11:c4:20:a0:b0"}},
        {"unknown", {}},
        {"00-1C-42-0A-0B-0C", {}},
        {":::::", {}},  // six groups, but nothing in them
        {"1:2:3:4:5:", {}},
    };
    for (const auto& c : cases) {
        const auto got = scanner::generateMACFormats(c.mac);
        EXPECT_EQ(got.fullUpper, c.want.fullUpper) << c.mac;
        EXPECT_EQ(got.shortUpper, c.want.shortUpper) << c.mac;
        EXPECT_EQ(got.fullLower, c.want.fullLower) << c.mac;
        EXPECT_EQ(got.shortLower, c.want.shortLower) << c.mac;
    }
}

TEST(ShortenMAC, DropsLeadingZerosOfEveryGroup) {
    EXPECT_EQ(scanner::shortenMAC("00:00:0a:10:ff:01"), "0:0:a:10:ff:1");
    EXPECT_EQ(scanner::shortenMAC("00:1C:42:0A:0B:0C"), "0:1C:42:A:B:C");
    EXPECT_EQ(scanner::shortenMAC("0:1c:42:a:b:c"), "0:1c:42:a:b:c");
    EXPECT_EQ(scanner::shortenMAC("000:"), "0:0");
}

}  // namespace
