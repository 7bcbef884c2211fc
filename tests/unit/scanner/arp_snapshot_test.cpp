#include "scanner/arp_snapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <thread>
#include <vector>

#include "scanner/arp_lookup.h"

namespace {

using scanner::ArpSnapshot;
using namespace std::chrono_literals;

const scanner::IPv4 kMiner = *scanner::parseIPv4("10.0.0.7");
const scanner::IPv4 kOther = *scanner::parseIPv4("10.0.0.8");

// A table whose readings are counted; each reading can show other entries.
struct CountingTable {
    std::atomic<int> readings{0};
    std::vector<ArpSnapshot::Entries> versions;

    ArpSnapshot::Reader reader() {
        return [this]() -> common::Result<ArpSnapshot::Entries> {
            const auto n = readings.fetch_add(1);
            return versions.at(std::min<std::size_t>(n, versions.size() - 1));
        };
    }
};

TEST(ArpSnapshot, OneReadingServesEveryLookUpUntilItIsTooOldThenTheTableIsReadAgain) {
    CountingTable table;
    table.versions = {{{kMiner, "? (10.0.0.7) at 0:1c:42:a:b:c on eth0\n"}},
                      // The miner moved: its address now shows another MAC.
                      {{kMiner, "? (10.0.0.7) at 0:1c:42:a:b:d on eth0\n"}}};
    ArpSnapshot snapshot(table.reader(), 100ms);

    EXPECT_FALSE(snapshot.freshEntriesOf(kMiner).has_value());  // nothing read yet
    EXPECT_EQ(snapshot.entriesOf(kMiner).value(), "? (10.0.0.7) at 0:1c:42:a:b:c on eth0\n");
    EXPECT_EQ(snapshot.entriesOf(kOther).value(), "");
    EXPECT_EQ(snapshot.freshEntriesOf(kMiner)->value(), "? (10.0.0.7) at 0:1c:42:a:b:c on eth0\n");
    EXPECT_EQ(table.readings, 1);

    std::this_thread::sleep_for(150ms);
    EXPECT_FALSE(snapshot.freshEntriesOf(kMiner).has_value());
    EXPECT_EQ(snapshot.entriesOf(kMiner).value(), "? (10.0.0.7) at 0:1c:42:a:b:d on eth0\n");
    EXPECT_EQ(table.readings, 2);
    EXPECT_EQ(snapshot.readings(), 2U);
}

TEST(ArpSnapshot, LookUpsThatComeDuringAReadingWaitForItInsteadOfReadingAgain) {
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<int> readings{0};
    std::latch readingStarted(1);
    ArpSnapshot snapshot(
        [&]() -> common::Result<ArpSnapshot::Entries> {
            ++readings;
            readingStarted.count_down();
            released.wait();
            return ArpSnapshot::Entries{{kMiner, "entry\n"}};
        },
        1h);
    constexpr int kLookUps = 6;
    std::vector<std::future<common::Result<std::string>>> results;
    results.push_back(std::async(std::launch::async, [&] { return snapshot.entriesOf(kMiner); }));
    readingStarted.wait();
    for (int i = 1; i < kLookUps; ++i) {
        results.push_back(
            std::async(std::launch::async, [&] { return snapshot.entriesOf(kMiner); }));
    }
    EXPECT_FALSE(snapshot.freshEntriesOf(kMiner).has_value());  // never waits for the reading
    std::this_thread::sleep_for(50ms);
    release.set_value();
    for (auto& result : results) {
        EXPECT_EQ(result.get().value(), "entry\n");
    }
    EXPECT_EQ(readings, 1);
}

TEST(ArpSnapshot, AFailedReadingFailsTheLookUpsOfItsTimeAlike) {
    std::atomic<int> readings{0};
    ArpSnapshot snapshot(
        [&]() -> common::Result<ArpSnapshot::Entries> {
            ++readings;
            return common::fail("open /proc/net/arp: Permission denied");
        },
        1h);
    EXPECT_EQ(snapshot.entriesOf(kMiner).error().message, "open /proc/net/arp: Permission denied");
    EXPECT_EQ(snapshot.freshEntriesOf(kOther)->error().message,
              "open /proc/net/arp: Permission denied");
    EXPECT_EQ(readings, 1);
}

}  // namespace
