#include "device/collection.h"

#include <gtest/gtest.h>

#include "canned_miner.h"
#include "device/managed_device.h"
#include "device/whatsminer/whatsminer.h"
#include "device_test_support.h"
#include "support/log_capture.h"

namespace {

using device_test::ArpTable;
using device_test::CannedMiner;
using device_test::run;
using device_test::testEnvironment;

std::string payloadOf(std::shared_ptr<interfaces::Miner> miner, std::string ip,
                      const ArpTable& arp = {}, std::int64_t id = 3) {
    device::ManagedDevice device(std::move(miner), id, std::move(ip), {}, testEnvironment(arp));
    auto payload = run(device.GetPayload());
    EXPECT_TRUE(payload.has_value());
    return payload.value_or("");
}

TEST(Collection, EveryFailedReadingFallsBackAndIsLogged) {
    test_support::LogCapture log;
    // A Whatsminer driver for an address where nothing listens: every reading that asks the
    // miner fails; the chips, their temperatures and the cooling mode need no request.
    const auto payload =
        payloadOf(whatsminer::NewWhatsminer("127.0.40.9", 4028, "pw", std::chrono::seconds(1),
                                            std::chrono::seconds(1), true),
                  "127.0.40.9");
    EXPECT_EQ(payload,
              R"({"id":3,"ip":"127.0.40.9","mac":"unknown","firmwareVersion":"unknown",)"
              R"("workerVersion":"v1.7.1","pools":[],"chains":null,"chips":[],"chipsTemp":[],)"
              R"("errors":[],"fans":[],"psu":{"fan":0,"temp":[0]},"networkConfig":null,)"
              R"("minerConfig":{"ledOn":false,"liquidCooling":false,"pools":null,)"
              R"("string":"string"},"kernelLog":"kernelLog not found",)"
              R"("sysLog":"systemLog not found","uptime":"0s"})");
    const std::string refused =
        " 3 failed to dial: dial tcp 127.0.40.9:4028: connect: Connection refused";
    const std::vector<std::string> want = {
        "FirmwareVersion error" + refused,
        "Chain error" + refused,
        "deviceType error" + refused,
        "get macAddress by network error 3 MAC address not found for IP: 127.0.40.9",
        "get macAddress by miner error" + refused,
        "uptime error" + refused,
        "pool error" + refused,
        "ledstat error" + refused,
        "networkStats error" + refused,
        "kernelLog error 3 whatsminer kernel log not available",
        "systemLog error" + refused,
        "errorCodes error" + refused,
        "GetFans error" + refused,
        "GetPSUInfo error" + refused,
        "GetCMGStatus error" + refused,
    };
    EXPECT_EQ(log.messages(), want);
}

// A reading that fails the same way collection after collection is written once; a change of
// failure, and the recovery, are one line each.
TEST(Collection, ARepeatedFailureIsCountedNotWritten) {
    test_support::LogCapture log;
    auto miner = std::make_shared<CannedMiner>();
    device::ManagedDevice device(miner, 4, "0.0.0.0", {.LoadingARP = true}, testEnvironment({}));
    const auto collect = [&] { ASSERT_TRUE(run(device.GetPayload())); };
    miner->cooling = common::fail("cooling not found");
    for (int i = 0; i < 4; ++i) {
        collect();
    }
    miner->cooling = common::fail("no route to host");
    collect();
    collect();
    miner->cooling = true;
    collect();
    collect();
    miner->cooling = common::fail("cooling not found");
    collect();
    const std::vector<std::string> want = {
        "cooling error 4 cooling not found",
        "cooling error 4: the failure above repeated 3 more times",
        "cooling error 4 no route to host",
        "cooling error 4: recovered after 2 failed collections",
        "cooling error 4 cooling not found",
    };
    EXPECT_EQ(log.messages(), want);
    // Every failure still counts as a failed reading of its collection.
    EXPECT_EQ(device.LastCollection()->failedReadings, 1);
}

TEST(Collection, AStoppedMinerReportsNoBoardsNoPoolsAndNoUptime) {
    auto miner = std::make_shared<CannedMiner>();
    miner->mining = false;
    miner->uptime = "1h 0m 0s";
    miner->chains = std::vector<interfaces::Chain>{{.Index = 1, .Rate = 95.5f}};
    miner->pools = std::vector<interfaces::Pool>{{.URL = "stratum+tcp://a:3333", .User = "w1"},
                                                 {.URL = "DevFee", .User = "fee"}};
    const auto json = nlohmann::json::parse(payloadOf(miner, "0.0.0.0"));
    EXPECT_EQ(json["chains"], nlohmann::json::array());
    EXPECT_EQ(json["pools"], nlohmann::json::array());
    EXPECT_EQ(json["uptime"], "0s");
    EXPECT_EQ(
        json["minerConfig"]["pools"],
        nlohmann::json::parse(R"([{"pass":"vetra","url":"stratum+tcp://a:3333","user":"w1"}])"));

    // A failed mining-state read counts as mining.
    miner->mining = common::fail("no answer");
    const auto failed = nlohmann::json::parse(payloadOf(miner, "0.0.0.0"));
    EXPECT_EQ(failed["uptime"], "1h 0m 0s");
    EXPECT_EQ(failed["chains"].size(), 1u);
    EXPECT_EQ(failed["pools"].size(), 2u);
}

TEST(Collection, AnAbsentErrorListAndPowerTableAreNull) {
    auto miner = std::make_shared<CannedMiner>();
    miner->errorCodes = std::optional<std::vector<std::string>>();
    miner->psu = nullptr;
    const auto json = nlohmann::json::parse(payloadOf(miner, "0.0.0.0"));
    EXPECT_TRUE(json["errors"].is_null());
    EXPECT_TRUE(json["psu"].is_null());
}

TEST(Collection, TheMacComesFromTheArpTableFirstThenFromTheMiner) {
    struct Case {
        const char* name;
        std::string ip;
        bool loadingArp;
        common::Result<std::string> minerMac;
        std::string want;
        int wantTableQueries;
        int wantMinerQuestions;
    };
    const std::string table =
        "? (10.0.0.5) at 0:1c:42:a:b:c on en0 ifscope [ethernet]\n"
        "? (0.0.0.0) at 2:0:0:0:0:1 on en0 ifscope [ethernet]\n";
    const Case cases[] = {
        {"placeholder, LoadingARP on: the miner only", "0.0.0.0", true, "C8:11:16:00:1A:7E",
         "C8:11:16:00:1A:7E", 0, 1},
        {"placeholder, LoadingARP off: the table", "0.0.0.0", false, "C8:11:16:00:1A:7E",
         "2:0:0:0:0:1", 1, 0},
        {"table entry as printed", "10.0.0.5", false, "AA:BB:CC:DD:EE:FF", "0:1c:42:a:b:c", 1, 0},
        {"LoadingARP is only for the placeholder", "10.0.0.5", true, "AA:BB:CC:DD:EE:FF",
         "0:1c:42:a:b:c", 1, 0},
        {"no table entry", "10.0.0.6", false, "AA:BB:CC:DD:EE:FF", "AA:BB:CC:DD:EE:FF", 1, 1},
        {"neither", "10.0.0.6", false, common::fail("timeout"), "unknown", 1, 1},
    };
    for (const auto& c : cases) {
        auto miner = std::make_shared<CannedMiner>();
        miner->mac = c.minerMac;
        const ArpTable arp{table};
        device::ManagedDevice device(miner, 3, c.ip, {.LoadingARP = c.loadingArp},
                                     testEnvironment(arp));
        const auto json = nlohmann::json::parse(run(device.GetPayload()).value_or("{}"));
        EXPECT_EQ(json["mac"], c.want) << c.name;
        EXPECT_EQ(arp.queries->load(), c.wantTableQueries) << c.name;
        EXPECT_EQ(miner->macQuestions.load(), c.wantMinerQuestions) << c.name;
    }
}

TEST(Collection, LogsKeepTheirLast2000Bytes) {
    auto miner = std::make_shared<CannedMiner>();
    std::string kernel;
    for (int i = 0; i < 5000; ++i) {
        kernel += static_cast<char>('0' + i % 10);
    }
    miner->kernelLog = kernel;
    miner->systemLog = std::string(1999, 's');
    const auto json = nlohmann::json::parse(payloadOf(miner, "0.0.0.0"));
    EXPECT_EQ(json["kernelLog"], kernel.substr(3000));
    EXPECT_EQ(json["sysLog"], std::string(1999, 's'));
}

}  // namespace
