// What one state collection asks a simulated miner of each firmware family (tools/farmsim): each
// source once, whatever the family, and all of them again in the next collection.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/construction.h"
#include "device_test_support.h"
#include "support/farmsim_process.h"
#include "support/prerequisite.h"

namespace {

using device_test::run;

struct Family {
    std::string name;
    std::string address;
    bool webPassword = true;  // LuxOS has none to set
};

void PrintTo(const Family& family, std::ostream* out) {
    *out << family.name;
}

// One line per request that reached the miner: the miner-API command with its parameter, or the
// web method, path and body. A Digest challenge (401) is the first half of a page, not a read.
std::vector<std::string> readsSince(const testing_support::FarmsimProcess& farm,
                                    const std::string& address, long& since) {
    const auto path = "/miners/" + address + "/requests?since=" + std::to_string(since);
    const auto log = nlohmann::json::parse(farm.control("GET", path).body, nullptr, false);
    std::vector<std::string> reads;
    for (const auto& entry : log) {
        since = std::max(since, entry.value("seq", 0L));
        if (entry.value("port", "") == "api") {
            reads.push_back("api " + entry.value("command", nlohmann::json()).dump() + " " +
                            entry.value("parameter", nlohmann::json()).dump());
        } else if (entry.value("status", 0) != 401) {
            reads.push_back("web " + entry.value("method", "") + " " + entry.value("path", "") +
                            " " + entry.value("body", nlohmann::json()).dump());
        }
    }
    std::ranges::sort(reads);
    return reads;
}

std::vector<std::string> repeated(const std::vector<std::string>& sortedReads) {
    std::vector<std::string> twice;
    for (std::size_t i = 1; i < sortedReads.size(); ++i) {
        if (sortedReads[i] == sortedReads[i - 1] &&
            (twice.empty() || twice.back() != sortedReads[i])) {
            twice.push_back(sortedReads[i]);
        }
    }
    return twice;
}

class FamilyReads : public ::testing::TestWithParam<Family> {};

TEST_P(FamilyReads, ACollectionAsksForEachSourceOnceAndTheNextAsksAgain) {
    const auto& family = GetParam();
    std::vector<std::string> arguments = {"--family", family.name,    "--count",        "1",
                                          "--base",   family.address, "--control-port", "0"};
    if (family.webPassword) {
        arguments.insert(arguments.end(), {"--password", "root"});
    }
    testing_support::FarmsimProcess farm(arguments);
    VETRA_REQUIRE_PRESENT(farm.missing() ? farm.failure() : "");
    ASSERT_TRUE(farm.started()) << farm.failure();

    const device_test::ArpTable arp{""};
    auto environment = device_test::testEnvironment(arp);
    environment.probePassword = "root";
    // The log cache outlives no collection here, so that both collections read every source.
    const device::ConfigDevice config{.TimeoutRequest = std::chrono::seconds(5),
                                      .TimeoutCacheLog = std::chrono::nanoseconds(1)};
    auto device = run(device::NewDevice(environment, family.address, "root", "root", 3, config));
    ASSERT_TRUE(device.has_value()) << device.error().message;

    long since = 0;
    readsSince(farm, family.address, since);
    std::vector<std::vector<std::string>> collections;
    for (int collection = 1; collection <= 2; ++collection) {
        const auto payload = run((*device)->GetPayload());
        ASSERT_TRUE(payload.has_value()) << payload.error().message;
        collections.push_back(readsSince(farm, family.address, since));
        SCOPED_TRACE(collection);
        EXPECT_FALSE(collections.back().empty());
        EXPECT_EQ(repeated(collections.back()), std::vector<std::string>());
    }
    EXPECT_EQ(collections[0], collections[1]);
}

INSTANTIATE_TEST_SUITE_P(EveryFamily, FamilyReads,
                         ::testing::Values(Family{"stock", "127.0.41.1"},
                                           Family{"vnish", "127.0.41.2"},
                                           Family{"avalon", "127.0.41.3"},
                                           Family{"braiins", "127.0.41.4"},
                                           Family{"luxos", "127.0.41.5", false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
