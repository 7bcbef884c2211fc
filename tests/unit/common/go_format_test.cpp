#include "common/go_format.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;

namespace {

TEST(GoFormat, PrintPutsABlankOnlyBetweenTwoNonTexts) {
    EXPECT_EQ(common::Sprint("database DeleteToken ", common::Error{"locked"}),
              "database DeleteToken locked");
    EXPECT_EQ(common::Sprint(1, 2, "x", 3, true), "1 2x3 true");
    EXPECT_EQ(common::Sprintln("database UpdateDeviceIP ", "10.0.0.2", 42),
              "database UpdateDeviceIP  10.0.0.2 42");
}

TEST(GoFormat, Verbs) {
    struct Case {
        std::string got;
        std::string want;
    };
    const Case cases[] = {
        {common::Sprintf("%s|%d|%t|%v", "a", -7, false, 2.5), "a|-7|false|2.5"},
        {common::Sprintf("%f", 3.0), "3.000000"},
        {common::Sprintf("%.2f", 2.345f), "2.35"},
        {common::Sprintf("%v", std::vector<std::string>{"a", "b"}), "[a b]"},
        {common::Sprintf("%v", std::vector<int>{}), "[]"},
        {common::Sprintf("%v", 1000000.0), "1e+06"},
        {common::Sprintf("%v", 123456.0), "123456"},
        {common::Sprintf("%v", 0.0001), "0.0001"},
        {common::Sprintf("%v", 124.1f), "124.1"},
        {common::Sprintf("%v", common::Error{"boom"}), "boom"},
        {common::Sprintf("%q", "a\"b"), "\"a\\\"b\""},
        {common::Sprintf("%05d|%-3d|%3s", 42, 7, "x"), "00042|7  |  x"},
        {common::Sprintf("100%%"), "100%"},
        {common::Sprintf("%d %d", 1), "1 %!d(MISSING)"},
        {common::Sprintf("%d", "x"), "%!d(string=x)"},
        {common::Sprintf("%v", nullptr), "<nil>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got, c.want);
    }
}

TEST(GoFormat, Durations) {
    EXPECT_EQ(common::Sprint(0s), "0s");
    EXPECT_EQ(common::Sprint(300ms), "300ms");
    EXPECT_EQ(common::Sprint(1500ms), "1.5s");
    EXPECT_EQ(common::Sprint(60s), "1m0s");
    EXPECT_EQ(common::Sprint(3723s), "1h2m3s");
    EXPECT_EQ(common::Sprint(std::chrono::microseconds(1500)), "1.5ms");
}

}  // namespace
