#include "device/cgminer/format_duration.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(FormatDuration, WritesTheLargestFieldsAndAlwaysSecondsAndInnerMinutes) {
    struct Case {
        double seconds;
        std::string want;
    };
    const Case cases[] = {
        {0, "0s"},
        {59.9, "59s"},
        {61, "1m 1s"},
        {3600, "1h 0m 0s"},
        {86400, "1d 0m 0s"},
        {86400 + 3600 + 61, "1d 1h 1m 1s"},
        {8 * 86400 + 3600 + 61, "1w 1d 1h 1m 1s"},
        {7 * 86400 + 5, "1w 0m 5s"},
        {93784, "1d 2h 3m 4s"},
        {-5, "0s"},
        {1e300, "15250w 1d 23h 47m 16s"},  // clamped to the longest duration
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cgminer::formatDuration(cgminer::secondsToDuration(c.seconds)), c.want)
            << c.seconds;
    }
}

}  // namespace
