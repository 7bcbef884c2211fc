// The device layer against simulated stock Antminer miners (tools/farmsim) on 127.0.40.x,
// replaying one recorded miner so that payloads come out byte for byte the same.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "device/construction.h"
#include "device_test_support.h"
#include "support/farmsim_process.h"
#include "support/golden.h"
#include "support/log_capture.h"
#include "support/prerequisite.h"
#include "support/temp_dir.h"

namespace {

using device_test::run;
using Json = nlohmann::ordered_json;

std::filesystem::path fixture(const std::string& name) {
    return std::filesystem::path(VETRA_TEST_FIXTURES) / "device" / name;
}

// The ARP command keeps its default here; a test that needs an ARP entry sets it on its own copy.
device::Environment farmEnvironment() {
    device::Environment environment;
    environment.probePassword = "root";  // the farm's password
    environment.workerVersion = "v1.7.1";
    return environment;
}

const device::ConfigDevice kConfig{.TimeoutRequest = std::chrono::seconds(5),
                                   .TimeoutCacheLog = std::chrono::seconds(5)};

// One farm process serves the whole suite, so whatever a test patches stays in force for the tests
// after it. Tests that need the unchanged recording use miner 1 and put its switches back. The
// changed pool list stays on miner 2 and the long kernel log on miner 3, while miner 4 is the one
// whose mining program gets stopped.
class Farm : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        farm_ = std::make_unique<testing_support::FarmsimProcess>(
            std::vector<std::string>{"--count", "4", "--base", "127.0.40.1", "--replay",
                                     fixture("replay").string(), "--control-port", "0"});
    }
    static void TearDownTestSuite() { farm_.reset(); }
    void SetUp() override {
        // The two failures are kept apart: a missing prerequisite is handed to the macro with its
        // reason, while a farm that is present but did not start fails the test.
        VETRA_REQUIRE_PRESENT(farm_->missing() ? farm_->failure() : "");
        ASSERT_TRUE(farm_->started()) << farm_->failure();
    }

    static std::shared_ptr<device::Device> newDevice(const std::string& address,
                                                     const std::string& password = "root") {
        auto device =
            run(device::NewDevice(farmEnvironment(), address, "root", password, 5, kConfig));
        // The message is streamed only when the expectation fails, so error() is not called on a
        // result that holds a device. The helper returns a value and cannot use ASSERT, so after a
        // failure it hands back nullptr and the caller has to check for it.
        EXPECT_TRUE(device.has_value()) << device.error().message;
        return device.value_or(nullptr);
    }

    static void patch(int id, const Json& changes) {
        // A failed ASSERT leaves only this helper; the calling test goes on with the miner
        // unpatched.
        ASSERT_EQ(farm_->control("PATCH", "/miners/" + std::to_string(id), changes.dump()).status,
                  200);
    }

    // What the miner was asked since the last call, oldest first: "api stats" or
    // "web GET /cgi-bin/get_network_info.cgi 200".
    static std::vector<std::string> takeRequests(int id) {
        // Reading and clearing are two separate requests, so call this while the device is idle:
        // an entry logged between them would be cleared unseen.
        const auto path = "/miners/" + std::to_string(id) + "/requests";
        const auto log = Json::parse(farm_->control("GET", path).body);
        farm_->control("DELETE", path, "");
        std::vector<std::string> seen;
        for (const auto& entry : log) {
            // Entries of the miner API carry a command, those of the web interface a method, a
            // path and possibly a status, where 0 stands in for an absent one.
            if (entry["port"] == "api") {
                seen.push_back("api " + entry["command"].get<std::string>());
            } else {
                seen.push_back("web " + entry["method"].get<std::string>() + " " +
                               entry["path"].get<std::string>() + " " +
                               std::to_string(entry.value("status", 0)));
            }
        }
        return seen;
    }

    static std::unique_ptr<testing_support::FarmsimProcess> farm_;
};

std::unique_ptr<testing_support::FarmsimProcess> Farm::farm_;

TEST_F(Farm, AStockMinersPayloadMatchesItsRecordingByteForByte) {
    // No ARP entry exists for a loopback address: the MAC comes from the miner.
    auto device = newDevice("127.0.40.1");
    ASSERT_NE(device, nullptr);
    const auto payload = run(device->GetPayload());
    ASSERT_TRUE(payload.has_value());
    EXPECT_TRUE(
        test_support::matchesGolden(*payload, test_support::golden("device/stock_payload.json")));
}

// Each source once per collection, every page answered at the first request (the Digest
// challenge of the construction is kept), and nothing kept for the next collection. The three
// miner-API readings go as one joined command where the firmware takes it (4 exchanges); a
// firmware that refuses it costs one refused try (in the construction's collection), and from
// then on one command per connection.
TEST_F(Farm, ACollectionReadsEachSourceOnce) {
    // The lists are compared as whole vectors, so they fix the order of the requests as well as
    // their number.
    const std::vector<std::string> joined = {
        "api stats+version+pools",
        "web GET /cgi-bin/get_network_info.cgi 200",
        "web GET /cgi-bin/get_kernel_log.cgi 200",
        "web GET /cgi-bin/get_system_log.cgi 200",
    };
    const std::vector<std::string> apart = {
        "api version",
        "api stats",
        "web GET /cgi-bin/get_network_info.cgi 200",
        "api pools",
        "web GET /cgi-bin/get_kernel_log.cgi 200",
        "web GET /cgi-bin/get_system_log.cgi 200",
    };
    for (const bool takesJoined : {true, false}) {
        SCOPED_TRACE(takesJoined ? "takes joined commands" : "refuses them");
        // The switch has to be set before the device is built, because the construction already
        // runs a collection and finds out there whether joined commands work.
        patch(1, {{"joinedCommands", takesJoined}});
        test_support::LogCapture log;
        // Drops what earlier tests left in the miner's log, so that the count below covers the
        // construction alone.
        takeRequests(1);
        auto device = newDevice("127.0.40.1");
        ASSERT_NE(device, nullptr);
        // The joined command appears once in both rounds: as the reading itself where it is taken,
        // as the one refused try where it is not. Taking the log here also empties it for the
        // first collection of the loop.
        EXPECT_EQ(std::ranges::count(takeRequests(1), "api stats+version+pools"), 1);
        for (int collection = 1; collection <= 3; ++collection) {
            SCOPED_TRACE(collection);
            EXPECT_TRUE(test_support::matchesGolden(
                run(device->GetPayload()), test_support::golden("device/stock_payload.json")));
            EXPECT_EQ(takeRequests(1), takesJoined ? joined : apart);
        }
        // The notice must be there when joined commands are refused and absent when they are
        // taken, hence the comparison with the negated flag.
        EXPECT_EQ(log.contains("127.0.40.1:4028 takes no joined miner-API commands (answered "
                               "\"Invalid command\"): one command per connection from now on"),
                  !takesJoined);
    }
    // Miner 1 is shared with other tests that expect the joined command, so the switch goes back.
    patch(1, {{"joinedCommands", true}});
}

// A nonce the web server no longer takes costs one refusal and the page is read all the same.
TEST_F(Farm, AStaleDigestNonceIsAnsweredAnew) {
    // The device is built before the patch so that it already holds a nonce from its construction.
    // Patched earlier, the refusal would be used up during the construction and the payload would
    // show none.
    auto device = newDevice("127.0.40.1");
    ASSERT_NE(device, nullptr);
    // The nonce the device holds is refused as stale once.
    patch(1, {{"staleNonces", 1}});
    // Leaves out the construction's requests, so the list below holds one collection only.
    takeRequests(1);
    const auto payload = run(device->GetPayload());
    patch(1, {{"staleNonces", 0}});
    EXPECT_TRUE(
        test_support::matchesGolden(payload, test_support::golden("device/stock_payload.json")));
    // Only the first page shows a 401, followed by its repetition with 200. The two log pages
    // succeed at once, so the nonce from the refusal is kept for them.
    const std::vector<std::string> want = {
        "api stats+version+pools",
        "web GET /cgi-bin/get_network_info.cgi 401",
        "web GET /cgi-bin/get_network_info.cgi 200",
        "web GET /cgi-bin/get_kernel_log.cgi 200",
        "web GET /cgi-bin/get_system_log.cgi 200",
    };
    EXPECT_EQ(takeRequests(1), want);
}

TEST_F(Farm, TwoPayloadsAtOnceEachShowOneWholeCollection) {
    auto device = newDevice("127.0.40.1");
    ASSERT_NE(device, nullptr);
    auto both = [&]() -> asio::awaitable<std::pair<std::string, std::string>> {
        using namespace asio::experimental::awaitable_operators;
        // The operator starts both calls and waits for both results. A failed payload is an
        // ordinary value here and does not cancel the other call.
        auto [first, second] = co_await (device->GetPayload() && device->GetPayload());
        // An error becomes the text "failed", which cannot match the recording, so the comparison
        // below reports it.
        co_return std::pair{first.value_or("failed"), second.value_or("failed")};
    };
    const auto [first, second] = run(both(), 2);
    EXPECT_TRUE(
        test_support::matchesGolden(first, test_support::golden("device/stock_payload.json")));
    EXPECT_TRUE(
        test_support::matchesGolden(second, test_support::golden("device/stock_payload.json")));
}

TEST_F(Farm, TheFeePoolAndUnusedSlotsStayOutOfTheSettingsSummary) {
    auto pools =
        nlohmann::json::parse(test_support::readFile(fixture("replay/s19jpro_pools.json")));
    // The recorded reply is the starting point: slot 1 turns into the fee pool and slot 2 into an
    // unused slot, while slot 0 stays as recorded.
    pools["POOLS"][1]["URL"] = "DevFee";
    pools["POOLS"][2]["URL"] = "";
    pools["POOLS"][2]["User"] = "";
    // From here on miner 2 answers the pools command with this text; the test does not undo it.
    patch(2, {{"replies", {{"api:pools", pools.dump()}}}});

    auto want = test_support::golden("device/stock_payload.json");
    want["ip"] = "127.0.40.2";
    want["pools"][1]["url"] = "DevFee";
    want["pools"][2]["url"] = "";
    want["pools"][2]["user"] = "";
    // Both slots stay in the payload's "pools" and are missing only from the summary under
    // "minerConfig". The higher index is erased first, because erasing 1 first would move slot 2
    // down to 1.
    want["minerConfig"]["pools"].erase(2);
    want["minerConfig"]["pools"].erase(1);
    auto device = newDevice("127.0.40.2");
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(test_support::matchesGolden(run(device->GetPayload()), want));
}

TEST_F(Farm, AKernelLogOf5000BytesKeepsItsLast2000) {
    // Bytes 3000 and 3001 (counting from 1) are one two-byte character, cut in half.
    std::string log(2999, 'k');
    log += "\xC3\xA9";
    while (log.size() < 5000) {
        // Changing letters make a cut that is off by a byte show up, which a run of equal ones
        // would hide. The text grows from 3001 to exactly 5000 bytes.
        log += static_cast<char>('a' + log.size() % 26);
    }
    patch(3, {{"replies", {{"web:/cgi-bin/get_kernel_log.cgi", log}}}});

    auto device = newDevice("127.0.40.3");
    ASSERT_NE(device, nullptr);
    const auto payload = run(device->GetPayload());
    ASSERT_TRUE(payload.has_value());
    auto want = test_support::golden("device/stock_payload.json");
    want["ip"] = "127.0.40.3";
    // The last 2000 bytes start at offset 3000, on the second half of the cut character. That lone
    // byte is expected as the replacement character U+FFFD, followed by the 1999 bytes from offset
    // 3001 on.
    want["kernelLog"] = "\xEF\xBF\xBD" + log.substr(3001);
    EXPECT_TRUE(test_support::matchesGolden(*payload, want));
}

TEST_F(Farm, AMinerWhoseMiningProgramStoppedReportsItsFallbacks) {
    test_support::LogCapture log;
    // The device is built while the mining program still runs; it stops only afterwards, so the
    // construction sees a complete miner and the next collection does not.
    auto device = newDevice("127.0.40.4");
    ASSERT_NE(device, nullptr);
    // Stopping the mining program closes the miner API; the web interface stays.
    patch(4, {{"minerProcess", "stopped"}});
    const auto payload = run(device->GetPayload());
    // Restarted before the first assertion, since a failing ASSERT would leave the test with the
    // miner still stopped.
    patch(4, {{"minerProcess", "running"}});
    ASSERT_TRUE(payload.has_value());
    // What the miner API gave falls back; what the web interface gives stays.
    auto want = test_support::golden("device/stock_payload.json");
    want["ip"] = "127.0.40.4";
    want["firmwareVersion"] = "unknown";
    want["pools"] = Json::array();
    // The fallbacks differ in kind: board list and pool summary become null, while pools, chips,
    // chip temperatures and fans become empty arrays.
    want["chains"] = nullptr;
    want["chips"] = Json::array();
    want["chipsTemp"] = Json::array();
    want["fans"] = Json::array();
    want["minerConfig"]["pools"] = nullptr;
    want["uptime"] = "0s";
    EXPECT_TRUE(test_support::matchesGolden(*payload, want));
    EXPECT_TRUE(log.contains("FirmwareVersion error 5 "));
    EXPECT_TRUE(
        log.contains("get macAddress by network error 5 MAC address not found for IP: "
                     "127.0.40.4"));
}

TEST_F(Farm, IdentifiesAMinerByItsModelAndMac) {
    struct Case {
        const char* name;
        std::string probePassword;
        std::string arpTable;
        device::DeviceInfo want;
    };
    // The two ways of writing the MAC are deliberate: the miner's own has padded upper-case bytes
    // ("00:28:01"), the ARP entry is passed on as printed ("0:28:1").
    const Case cases[] = {
        {"no ARP entry: the miner's MAC",
         "root",
         "",
         {"Antminer S19j Pro", "A2:E1:7F:00:28:01", std::nullopt}},
        {"ARP entry: as printed there",
         "root",
         "? (127.0.40.1) at a2:e1:7f:0:28:1 on lo0 ifscope [ethernet]\n",
         {"Antminer S19j Pro", "a2:e1:7f:0:28:1", std::nullopt}},
        // The miner API answers anyone; its web interface refuses the probe password.
        {"probe password refused", "qvjx", "", {"Antminer S19j Pro", "", std::nullopt}},
    };
    for (const auto& c : cases) {
        auto environment = farmEnvironment();
        environment.probePassword = c.probePassword;
        const device_test::ArpTable arp{c.arpTable};
        // With an empty table the environment keeps its default ARP command, which finds no entry
        // for a loopback address.
        if (!c.arpTable.empty()) {
            environment.arpCommand = arp.factory();
        }
        const auto info = run(device::GetDeviceInfo(environment, "127.0.40.1"));
        EXPECT_EQ(info.model, c.want.model) << c.name;
        EXPECT_EQ(info.mac, c.want.mac) << c.name;
        // An error is expected exactly when no MAC is. The refused password therefore still yields
        // the model, together with an empty MAC and an error.
        EXPECT_EQ(info.error.has_value(), c.want.mac.empty()) << c.name;
    }
}

TEST_F(Farm, AnAddressWithNothingListeningIsNotIdentified) {
    test_support::LogCapture log;
    const auto environment = farmEnvironment();
    // All three entry points, the password check, the identification and the construction, have to
    // report this same error.
    const auto want = common::Error{"unknown type device ip:127.0.40.200"};
    EXPECT_EQ(run(device::CheckPassword(environment, "127.0.40.200", "root")),
              std::unexpected(want));
    const auto info = run(device::GetDeviceInfo(environment, "127.0.40.200"));
    EXPECT_EQ(info.model, "");
    EXPECT_EQ(info.error, want);
    const auto device =
        run(device::NewDevice(environment, "127.0.40.200", "root", "root", 1, kConfig));
    EXPECT_EQ(device.error(), want);
    // The Whatsminer driver tried last: its get_version found nothing either.
    EXPECT_TRUE(log.contains("dial tcp 127.0.40.200:4028: connect: Connection refused"));
}

TEST_F(Farm, ChecksAPasswordAgainstTheMiner) {
    const auto environment = farmEnvironment();
    const auto right = run(device::CheckPassword(environment, "127.0.40.1", "root"));
    EXPECT_TRUE(right.value_or(false)) << (right ? "" : right.error().message);
    const auto wrong = run(device::CheckPassword(environment, "127.0.40.1", "wrong"));
    // A false answer and an error both pass here; the test only requires that the wrong password
    // is not accepted.
    EXPECT_FALSE(wrong.value_or(false));
}

}  // namespace
