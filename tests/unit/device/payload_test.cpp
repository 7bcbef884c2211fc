/*
 * Checks the JSON text that encodePayload makes of a DeviceState, and the two helpers that shape
 * the pool list and the log text. Most expectations compare complete text, so key order, null
 * against empty and the spelling of numbers all count. The encoder returns either the text or an
 * error naming a number JSON cannot hold. Tests of good states go through encoded(), while tests
 * of failures call encodePayload directly to read the error.
 */
#include "device/payload.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "device/miner_config.h"
#include "support/payload_document.h"

namespace {

using device::DeviceState;
using device::encodePayload;

// On an error this records a failure and returns an empty text, so the caller's comparison fails
// as well but the remaining cases still run.
std::string encoded(const DeviceState& state) {
    const auto payload = encodePayload(state);
    EXPECT_TRUE(payload.has_value()) << payload.error().message;
    return payload.value_or("");
}

TEST(Payload, AStateNeverCollectedWritesEveryKeyWithNullLists) {
    DeviceState state;
    state.ID = 12;
    state.IP = "10.0.0.5";
    // Unset lists are written as null, while unset texts are written as "". The outer keys keep a
    // fixed order that is not alphabetical.
    EXPECT_EQ(encoded(state),
              R"({"id":12,"ip":"10.0.0.5","mac":"","firmwareVersion":"","workerVersion":"",)"
              R"("pools":null,"chains":null,"chips":null,"chipsTemp":null,"errors":null,)"
              R"("fans":null,"psu":null,"networkConfig":null,"minerConfig":null,"kernelLog":"",)"
              R"("sysLog":"","uptime":""})");
}

TEST(Payload, EmptyListsAndTablesStayEmptyAndInnerKeysAreSorted) {
    DeviceState state;
    // emplace() makes a list that is present but empty, which must come out as [] and not as the
    // null of a list never set.
    state.Pools.emplace();
    state.Chains.emplace();
    // Rows may differ in length, and an empty row keeps its place as [].
    state.Chips = interfaces::ChipTable{{}, {1, 2}};
    state.ChipsTemp.emplace();
    state.ErrorCodes.emplace();
    state.Fans.emplace();
    state.PSUInfo = nlohmann::json::object();
    // Added out of order on purpose. The output sorts by byte value, so "Alpha" comes before "fan"
    // because capitals precede small letters, and the nested object is sorted too.
    state.PSUInfo["zeta"] = 1;
    state.PSUInfo["temp"] = {0};
    state.PSUInfo["fan"] = 0;
    state.PSUInfo["Alpha"] = {{"b", 2}, {"a", 1}};
    // Unlike the two free-form objects, this one keeps a fixed key order: "hostname" stands before
    // "dhcp".
    state.NetworkConfig = interfaces::NetworkConfig{.Hostname = "h", .DHCP = true};
    // Supplies "pools" and "string"; the two flags added next must be sorted in among them.
    state.MinerConfig = device::buildMinerConfig({});
    state.MinerConfig["ledOn"] = true;
    state.MinerConfig["liquidCooling"] = false;
    EXPECT_EQ(encoded(state),
              R"({"id":0,"ip":"","mac":"","firmwareVersion":"","workerVersion":"",)"
              R"("pools":[],"chains":[],"chips":[[],[1,2]],"chipsTemp":[],"errors":[],"fans":[],)"
              R"("psu":{"Alpha":{"a":1,"b":2},"fan":0,"temp":[0],"zeta":1},)"
              R"("networkConfig":{"hostname":"h","dhcp":true,"ipaddress":"","netmask":"",)"
              R"("gateway":"","dnsservers":""},)"
              R"("minerConfig":{"ledOn":true,"liquidCooling":false,"pools":null,)"
              R"("string":"string"},"kernelLog":"","sysLog":"","uptime":""})");
}

TEST(Payload, BytesThatAreNotUtf8BecomeTheReplacementCharacter) {
    struct Case {
        const char* name;
        std::string log;
        std::string want;
    };
    // EF BF BD is the replacement character in UTF-8. A character cut at its end, E2 82, becomes
    // one replacement, while the orphaned bytes 82 AC become one each. The stray byte's literals
    // are split because a hex escape takes in every hex digit after it, and "b" is one.
    const Case cases[] = {
        {"intact", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"character cut at the end", "euro \xE2\x82", "euro \xEF\xBF\xBD"},
        {"character cut at the start", "\x82\xAC euro", "\xEF\xBF\xBD\xEF\xBF\xBD euro"},
        {"stray byte",
         "a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
    };
    for (const auto& c : cases) {
        DeviceState state;
        state.KernelLog = c.log;
        // Parsed back before comparing, so it does not matter whether the encoder writes these
        // characters raw or as escapes.
        const auto json = nlohmann::json::parse(encoded(state));
        EXPECT_EQ(json["kernelLog"].get<std::string>(), c.want) << c.name;
    }
}

TEST(Payload, NumbersThatAreNotFiniteFailTheEncoding) {
    struct Case {
        const char* name;
        DeviceState state;
        std::string want;
    };
    // JSON has no spelling for NaN or infinity. The three states put one in a typed member, in a
    // free-form object and in an array nested in such an object, so each of these paths has to be
    // checked by the encoder.
    DeviceState nanRate;
    nanRate.Chains = std::vector<interfaces::Chain>{{.Rate = std::nanf("")}};
    DeviceState infinitePower;
    infinitePower.PSUInfo = {{"watts", std::numeric_limits<double>::infinity()}};
    DeviceState negativeInfinity;
    negativeInfinity.PSUInfo = {{"temp", {-std::numeric_limits<double>::infinity()}}};
    const Case cases[] = {
        {"chain rate", nanRate, "json: unsupported value: NaN"},
        {"power-supply reading", infinitePower, "json: unsupported value: +Inf"},
        {"nested reading", negativeInfinity, "json: unsupported value: -Inf"},
    };
    for (const auto& c : cases) {
        const auto payload = encodePayload(c.state);
        // Has to stop the test: the next line reads error(), which is only there when the encoding
        // failed.
        ASSERT_FALSE(payload.has_value()) << c.name;
        EXPECT_EQ(payload.error().message, c.want) << c.name;
    }
}

TEST(Payload, WritesTheBytesOfTheWholeDocumentDumped) {
    using interfaces::Chain;
    using interfaces::Pool;
    DeviceState full;
    // This is -(2^53 + 1), which a double cannot hold: passing through one would change the last
    // digit to 2.
    full.ID = -9007199254740993;
    full.IP = "10.0.0.5";
    full.Mac = "00:1c:42:0a:0b:0c";
    full.FirmwareVersion = "Antminer \"S19\" \\ v1\b\f\x1F";
    full.WorkerVersion = "v1.7.1";
    full.Pools = std::vector<Pool>{
        {.Accepted = 5, .AcceptedDiff = "1.2K", .Priority = 0, .Status = "Alive", .URL = "u"},
        {.Rejected = -1, .Diff = "caf\xC3\xA9", .User = "w\x01\x7F\t"}};
    // Picked for how numbers are spelled: 124.1F has no exact binary form and shows more digits
    // once widened to double, 1e-7F and 3.4e19F are very small and very large, 1LL << 40 does not
    // fit 32 bits, and -0.0F has a sign to keep.
    full.Chains = std::vector<Chain>{
        {.Index = 6, .Rate = 124.1F, .Voltage = 13.5F, .Freq = 525, .Consumption = 1e-7F},
        {.Index = -1, .Rate = 3.4e19F, .HWErrors = 1LL << 40, .TempBoard = -40, .TempChip = 85},
        {.Rate = 123456792.0F, .Voltage = 0.1F, .Freq = -0.0F}};
    full.Chips = interfaces::ChipTable{{}, {1, -2}, {3}};
    full.ChipsTemp = interfaces::ChipTable{};
    full.ErrorCodes = std::vector<std::string>{"E1", "", "\xFF"};
    full.Fans = std::vector<std::int64_t>{0, 6000, -1};
    full.PSUInfo = {{"temp", {0, 1.5, 1e300}}, {"fan", 0}, {"name", "\xE2\x82"}};
    full.NetworkConfig = interfaces::NetworkConfig{
        .Hostname = "ant\nminer", .DHCP = false, .Ipaddress = "10.0.0.5", .DNSServers = "a b"};
    full.MinerConfig = device::buildMinerConfig({{.URL = "stratum+tcp://p:3333", .User = "f"}});
    full.MinerConfig["ledOn"] = true;
    full.KernelLog = std::string("line one\nline \"two\"\r\n\x1B[31m", 20) + "\xC3";
    full.SysLog = "\xF0\x9F\x98\x80 ok";
    full.Uptime = "1h2m3s";

    struct Case {
        const char* name;
        DeviceState state;
    };
    const Case cases[] = {{"never collected", DeviceState{}}, {"every member filled", full}};
    for (const auto& c : cases) {
        // The reference is a dump of the whole document, so a new member has to be added to both
        // sides or this comparison fails.
        EXPECT_EQ(encoded(c.state), test_support::documentDump(c.state)) << c.name;
    }
}

TEST(Payload, TheFirstNumberNotFiniteInDocumentOrderIsReported) {
    // Each part holds a different kind of bad number, so the message tells which one was met
    // first. Chains come before the power supply, and that before the miner configuration;
    // clearing one lets the next show.
    DeviceState state;
    state.Chains = std::vector<interfaces::Chain>{{.Rate = 1}, {.Consumption = -INFINITY}};
    state.PSUInfo = {{"watts", NAN}};
    state.MinerConfig = {{"x", INFINITY}};
    EXPECT_EQ(encodePayload(state).error().message, "json: unsupported value: -Inf");
    state.Chains.reset();
    EXPECT_EQ(encodePayload(state).error().message, "json: unsupported value: NaN");
    state.PSUInfo = nullptr;
    EXPECT_EQ(encodePayload(state).error().message, "json: unsupported value: +Inf");
}

TEST(MinerConfig, ListsThePoolsOtherThanTheFeePoolAndUnusedSlots) {
    using interfaces::Pool;
    struct Case {
        const char* name;
        std::vector<Pool> pools;
        nlohmann::json wantPools;
    };
    const Pool main{.URL = "stratum+tcp://pool.example:3333", .User = "farm.w1"};
    // A pool is left out when its URL is "DevFee" in any case, or when URL and user are both
    // empty; one of the two being filled is enough to list it. "pass" is a fixed text, not taken
    // from the pool. When nothing is left the list is null, not [].
    const Case cases[] = {
        {"no pools", {}, nullptr},
        {"fee pool and unused slot only",
         {{.URL = "DevFee", .User = "fee"}, {.URL = "", .User = ""}},
         nullptr},
        {"fee pool in any case",
         {{.URL = "dEvFeE"}, main},
         {{{"pass", "vetra"}, {"url", main.URL}, {"user", main.User}}}},
        {"only an exact fee URL is the fee pool",
         {{.URL = "devfee.pool.example", .User = ""}},
         {{{"pass", "vetra"}, {"url", "devfee.pool.example"}, {"user", ""}}}},
        {"a user without URL is listed",
         {{.URL = "", .User = "farm.w2"}},
         {{{"pass", "vetra"}, {"url", ""}, {"user", "farm.w2"}}}},
    };
    for (const auto& c : cases) {
        const auto config = device::buildMinerConfig(c.pools);
        // config is const, and reading an absent key of a const object is undefined in this JSON
        // library, so "pools" has to be present even when it is null.
        EXPECT_EQ(config["pools"], c.wantPools) << c.name;
        EXPECT_EQ(config["string"], "string") << c.name;
    }
}

TEST(LogTail, KeepsTheLast2000Bytes) {
    std::string log;
    for (int i = 0; i < 5000; ++i) {
        // The letters repeat every 26 bytes, so a tail that starts one byte off differs. The right
        // one starts at index 3000, and 3000 % 26 is 10, the letter "k".
        log += static_cast<char>('a' + i % 26);
    }
    const auto tail = device::logTail(log);
    ASSERT_EQ(tail.size(), 2000u);
    EXPECT_EQ(tail, log.substr(3000)) << "bytes 3001 to 5000";
    EXPECT_EQ(device::logTail("short"), "short");
    // The boundary: exactly 2000 bytes must come back whole.
    EXPECT_EQ(device::logTail(std::string(2000, 'x')), std::string(2000, 'x'));
}

}  // namespace
