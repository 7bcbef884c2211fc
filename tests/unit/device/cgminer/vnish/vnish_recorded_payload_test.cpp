// A whole state collection of the recorded VNish 1.3.5 miner (../shared/fixtures/vnish): a
// loopback miner serves its recorded pages and nothing else, and the payload is checked against
// values read off the recordings by hand, not against an earlier output of this code (the
// golden payloads of vnish_payload_test.cpp are the simulator's readings). Without the
// recordings the suite is skipped, and fails under CI.

#include <gtest/gtest.h>

#include <filesystem>

#include "device/cgminer/cgminer.h"
#include "device/managed_device.h"
#include "support/golden.h"
#include "support/prerequisite.h"
#include "support/temp_dir.h"
#include "unit/device/cgminer/loopback_miner.h"
#include "unit/device/device_test_support.h"

namespace {

using PayloadJson = nlohmann::ordered_json;
using namespace std::chrono_literals;

const std::filesystem::path kRecordings = std::filesystem::path(VETRA_SHARED_FIXTURES) / "vnish";

class RecordedVnish : public testing::Test {
  protected:
    void SetUp() override {
        VETRA_REQUIRE_PRESENT(std::filesystem::is_directory(kRecordings)
                                  ? ""
                                  : kRecordings.string() +
                                        " is absent (the real recordings live "
                                        "beside the repository)");
    }
};

TEST_F(RecordedVnish, S21Pro135) {
    const std::string host = "127.0.49.1";
    // The pages that need no token; the unlock, the settings and the logs were not recorded.
    testing_support::LoopbackMinerWeb web(host, "admin", true);
    for (const auto* page : {"info", "status", "summary", "perf-summary"}) {
        const std::string file = std::string("s21pro_vnish-1.3.5_") + page +
                                 (std::string(page) == "summary" ? "_trimmed" : "") + ".json";
        web.page(std::string("/api/v1/") + page, test_support::readFile(kRecordings / file));
    }
    const auto payload = device_test::run([&]() -> asio::awaitable<common::Result<std::string>> {
        auto miner = co_await cgminer::NewCGMiner(host, 4028, "root", "admin", 2s, 2s);
        // An empty ARP table: the MAC comes from the miner.
        device::ManagedDevice device(miner, 1, host, {.TimeoutRequest = 2s, .TimeoutCacheLog = 2s},
                                     device_test::testEnvironment({}));
        co_return co_await device.GetPayload();
    }());
    ASSERT_TRUE(payload) << payload.error().message;

    const auto pool = [](int accepted, const char* acceptedDiff, int priority, int rejected,
                         const char* diff, const char* status, const char* url) {
        return PayloadJson{{"accepted", accepted},
                           {"acceptedDiff", acceptedDiff},
                           {"priority", priority},
                           {"rejected", rejected},
                           {"rejectedDiff", "0.000000"},
                           {"diff", diff},
                           {"status", status},
                           {"stratumURL", url},
                           {"url", url},
                           {"user", "*****"}};
    };
    const auto chain = [](int id, double rate, double freq, int watts, int hwErrors, int board,
                          int chip) {
        return PayloadJson{{"index", id},        {"rate", rate},         {"voltage", 13064},
                           {"freq", freq},       {"consumption", watts}, {"HWErrors", hwErrors},
                           {"tempBoard", board}, {"tempChip", chip}};
    };
    const PayloadJson want = {
        {"id", 1},
        {"ip", host},
        {"mac", "02:BF:73:EB:42:FB"},  // info: system.network_status.mac
        {"firmwareVersion", "1.3.5"},  // info: fw_version
        {"workerVersion", "v1.7.1"},
        // summary: each pool with its id as priority, "diffa" as %f; the user masked as recorded.
        {"pools",
         {pool(269, "131072000.000000", 0, 1, "1.05M", "active", "btc.global.luxor.tech:700"),
          pool(98, "2473984.000000", 1, 0, "32.8K", "working", "DevFee")}},
        // summary: each chain by its id, hashrate_rt, voltage as written, frequency,
        // power_consumption, hw_errors, and the middle of its pcb_temp and chip_temp ranges:
        // 32-51 and 47-66, 34-50 and 49-65, 31-46 and 46-61.
        {"chains",
         {chain(1, 50811.684, 423.6, 697, 49, 41, 56),
          chain(2, 54838.832, 452.07693, 744, 13, 42, 57),
          chain(3, 48878.656, 394.96924, 650, 1, 38, 53)}},
        // The 1.3 line has no chips page.
        {"chips", PayloadJson::array()},
        {"chipsTemp", PayloadJson::array()},
        {"errors", PayloadJson::array()},
        // summary: cooling.fans; the fourth entry is the recording's text "… 1 more".
        {"fans", {2820, 2790, 2760}},
        {"psu", PayloadJson::object()},
        // The settings page wants a token, and no unlock answer was recorded.
        {"networkConfig", nullptr},
        // status: find_miner false; summary: cooling mode "auto"; the user pool.
        {"minerConfig",
         {{"ledOn", false},
          {"liquidCooling", false},
          {"pools", {{{"pass", "vetra"}, {"url", "btc.global.luxor.tech:700"}, {"user", "*****"}}}},
          {"string", "string"}}},
        // No log page was recorded: the 404 page is the answer as it stands.
        {"kernelLog", testing_support::kNotFoundPage},
        {"sysLog", testing_support::kNotFoundPage},
        {"uptime", "1h 7m 0s"},  // info: system.uptime "1:07"
    };
    EXPECT_TRUE(test_support::matchesGolden(*payload, want));
}

}  // namespace
