// A whole state collection of each real recorded stock Antminer (../shared/fixtures/antminer):
// a loopback miner serves what was recorded of it and nothing else, and the payload is checked
// against values read off the recordings by hand, not against an earlier output of this code.
// Without the recordings the suite is skipped, and fails under CI.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

#include "device/cgminer/cgminer.h"
#include "device/managed_device.h"
#include "device_test_support.h"
#include "support/prerequisite.h"
#include "support/temp_dir.h"
#include "unit/device/cgminer/loopback_miner.h"

namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

const std::filesystem::path kRecordings = std::filesystem::path(VETRA_SHARED_FIXTURES) / "antminer";

std::string recording(const std::string& name) {
    return test_support::readFile(kRecordings / name);
}

// The payload of one collection by the stock driver (no detection: the recordings do not all
// hold a "version" reply) at `host`.
Json collect(const std::string& host) {
    const auto payload = device_test::run([&]() -> asio::awaitable<common::Result<std::string>> {
        auto miner = cgminer::newRecord(co_await asio::this_coro::executor, host, 4028, "root",
                                        "root", 2s, 2s);
        // An empty ARP table: the MAC comes from the miner.
        device::ManagedDevice device(miner, 1, host, {.TimeoutRequest = 2s, .TimeoutCacheLog = 2s},
                                     device_test::testEnvironment({}));
        co_return co_await device.GetPayload();
    }());
    EXPECT_TRUE(payload) << (payload ? "" : payload.error().message);
    return Json::parse(payload.value_or("null"));
}

Json chain(int index, double rate, int freq, int hwErrors, int tempBoard, int tempChip) {
    // No recording has "chain_vol<n>" or "chain_consumption<n>": both read 0.
    return {{"index", index},         {"rate", rate},        {"voltage", 0},
            {"freq", freq},           {"consumption", 0},    {"HWErrors", hwErrors},
            {"tempBoard", tempBoard}, {"tempChip", tempChip}};
}

// `chips` chips of one chain, each reading `value`.
Json uniformChain(int chips, int value) {
    return Json(std::vector<int>(static_cast<std::size_t>(chips), value));
}

// What every collection holds whatever the miner: the fixed answers of the stock driver and
// the fallbacks of the readings that failed.
Json basePayload(const std::string& host) {
    return {
        {"id", 1},
        {"ip", host},
        {"mac", "unknown"},
        {"firmwareVersion", "unknown"},
        {"workerVersion", "v1.7.1"},
        {"pools", Json::array()},
        {"chains", nullptr},
        {"chips", Json::array()},
        {"chipsTemp", Json::array()},
        {"errors", Json::array()},  // factoryGetErrorCodes is not implemented
        {"fans", Json::array()},
        {"psu", {{"fan", 0}, {"temp", {0}}}},  // nor is factoryGetPSUInfo
        {"networkConfig", nullptr},
        // LED off since the driver was built; the cooling read fails.
        {"minerConfig",
         {{"ledOn", false}, {"liquidCooling", false}, {"pools", nullptr}, {"string", "string"}}},
        {"kernelLog", "kernelLog not found"},
        {"sysLog", "systemLog not found"},
        {"uptime", "0s"}};
}

// The S19 Pro's pools all point at one URL with one worker.
constexpr auto kS19ProUrl = "stratum+tcp://btc.global.luxor.tech:700";
constexpr auto kS19ProWorker = "satokierepair.H04YK";

Json pool(int accepted, const char* acceptedDiff, int priority, int rejected,
          const char* rejectedDiff, const char* diff, const char* stratumURL) {
    return {{"accepted", accepted}, {"acceptedDiff", acceptedDiff}, {"priority", priority},
            {"rejected", rejected}, {"rejectedDiff", rejectedDiff}, {"diff", diff},
            {"status", "Alive"},    {"stratumURL", stratumURL},     {"url", kS19ProUrl},
            {"user", kS19ProWorker}};
}

class RecordedMiners : public testing::Test {
  protected:
    void SetUp() override {
        VETRA_REQUIRE_PRESENT(
            std::filesystem::is_directory(kRecordings)
                ? ""
                : kRecordings.string() +
                      " is absent (the real recordings live beside the repository)");
    }
};

// bmminer 49.0.1.3: its API replies only; nothing listens on port 80.
TEST_F(RecordedMiners, S19Pro) {
    const std::string host = "127.0.47.1";
    testing_support::LoopbackMinerApi api(host);
    for (const auto* command : {"version", "stats", "summary", "pools", "devs"}) {
        api.reply(command, recording(std::string("s19pro_49.0.1.3_") + command + ".json"));
    }

    auto want = basePayload(host);
    want["firmwareVersion"] = "1.0.0";  // VERSION[0].BMMiner
    // Pool 0 with "Difficulty Accepted" 1305083904.0 and "Difficulty Rejected" 2490368.0 as
    // %f; pools 1 and 2 idle, with an empty "Diff" and "Stratum URL".
    want["pools"] = {
        pool(4057, "1305083904.000000", 0, 11, "2490368.000000", "524K", "btc.global.luxor.tech"),
        pool(0, "0.000000", 1, 0, "0.000000", "", ""),
        pool(0, "0.000000", 2, 0, "0.000000", "", ""),
    };
    // Chain 4 reads rate "": it does not parse, so three boards.
    want["chains"] = {chain(0, 37603.3, 525, 183, 73, 78), chain(1, 35536.22, 525, 195, 66, 71),
                      chain(2, 37427.38, 525, 184, 64, 69)};
    // 114 working chips a board: 37603.30 / 114, 35536.22 / 114, 37427.38 / 114.
    want["chips"] = {uniformChain(114, 329), uniformChain(114, 311), uniformChain(114, 328)};
    // The highest of temp_chip1..3: 78-50-69-70, 52-55-70-71, 51-49-69-68.
    want["chipsTemp"] = {uniformChain(114, 78), uniformChain(114, 71), uniformChain(114, 69)};
    want["fans"] = {6000, 5880, 5040, 5040};
    const Json listed = {{"pass", "vetra"}, {"url", kS19ProUrl}, {"user", kS19ProWorker}};
    want["minerConfig"]["pools"] = {listed, listed, listed};
    want["uptime"] = "14h 1m 14s";  // Elapsed 50474

    EXPECT_EQ(collect(host), want);
}

// Hiveon 30.0.1.3 on an S9: its "stats" reply only; nothing listens on port 80.
TEST_F(RecordedMiners, S9Hiveon) {
    const std::string host = "127.0.47.2";
    testing_support::LoopbackMinerApi api(host);
    api.reply("stats", recording("s9_hiveon_30.0.1.3_stats.json"));

    // "version" and "pools" answer "Invalid command": no firmware, no pools.
    auto want = basePayload(host);
    // Boards 6 and 7 only (the other rates are ""); "freq_avg<n>" but no "freq<n>".
    want["chains"] = {chain(0, 2948.61, 0, 6, 53, 68), chain(1, 2956.04, 0, 1, 52, 67)};
    want["chips"] = {uniformChain(63, 46), uniformChain(63, 46)};  // 2948.61 / 63, 2956.04 / 63
    // No "temp_chip<n>": temp, temp2_, temp3_ make 53-68-0 and 52-67-0.
    want["chipsTemp"] = {uniformChain(63, 68), uniformChain(63, 67)};
    want["fans"] = {4080, 4920};    // fan5 and fan6; the others read 0
    want["uptime"] = "1h 11m 11s";  // Elapsed 4271

    EXPECT_EQ(collect(host), want);
}

// Firmware of 2024-08-28 on a KS5 Pro: its web pages only; nothing listens on port 4028.
TEST_F(RecordedMiners, KS5ProPages) {
    const std::string host = "127.0.47.3";
    testing_support::LoopbackMinerWeb web(host);
    const std::pair<const char*, const char*> pages[] = {
        {"/cgi-bin/get_system_info.cgi", "ks5pro_2024-08-28_get_system_info.json"},
        {"/cgi-bin/get_network_info.cgi", "ks5pro_2024-08-28_get_network_info.json"},
        {"/cgi-bin/get_miner_conf.cgi", "ks5pro_2024-08-28_get_miner_conf.json"},
        {"/cgi-bin/summary.cgi", "ks5pro_2024-08-28_summary_cgi_idle.json"},
        {"/cgi-bin/stats.cgi", "ks5pro_2024-08-28_stats_cgi_idle.json"},
    };
    for (const auto& [path, file] : pages) {
        web.page(path, recording(file));
    }

    auto want = basePayload(host);
    want["mac"] = "30:CB:1B:49:A4:DB";  // macaddr, unchanged
    // conf_hostname; nettype "DHCP"; conf_gateway and conf_dnsservers are empty texts.
    want["networkConfig"] = {
        {"hostname", "Antminer"},     {"dhcp", true},  {"ipaddress", "192.168.1.27"},
        {"netmask", "255.255.255.0"}, {"gateway", ""}, {"dnsservers", ""}};
    // No log pages were recorded: both fall back to their second page, whose 404 page is the
    // answer as it stands.
    want["kernelLog"] = testing_support::kNotFoundPage;
    want["sysLog"] = testing_support::kNotFoundPage;

    EXPECT_EQ(collect(host), want);
}

}  // namespace
