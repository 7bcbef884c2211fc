// The Avalon readings as pure functions: over the recorded replies of every layout, and over
// hand-made status texts at the edges the readings must hold.

#include <gtest/gtest.h>

#include "common/go_format.h"
#include "device/cgminer/avalon/avalon_decoders.h"
#include "unit/device/cgminer/avalon/recorded.h"

namespace {

using cgminer::avalon::avalonEncoder;
using cgminer::avalon::StatusTable;
using interfaces::Chain;
using Json = nlohmann::json;

StatusTable table(std::string_view text) {
    auto decoded = avalonEncoder(text);
    EXPECT_FALSE(decoded.error);
    return decoded.table;
}

std::string outcome(const common::Result<std::vector<Chain>>& chains) {
    if (!chains) {
        return chains.error().message;
    }
    std::string text;
    for (const auto& c : *chains) {
        text +=
            common::Sprint("{", c.Index, " ", c.Rate, " ", c.Voltage, " ", c.Freq, " ",
                           c.Consumption, " ", c.HWErrors, " ", c.TempBoard, " ", c.TempChip, "}");
    }
    return text;
}

TEST_F(AvalonRecordings, BoardsOfEveryLayout) {
    struct Case {
        std::string layout;
        std::string chains;
        std::vector<std::int64_t> fans;
        bool mining;
        std::string uptime;
    };
    const Case cases[] = {
        {"1566",
         "{0 66413.69 1187 345.94 1175.3334 -1 31 69}{1 66413.69 1187 345.94 1175.3334 -1 31 70}"
         "{2 66413.69 1187 345.94 1175.3334 -1 31 71}",
         {4275, 4282},
         true,
         "16m 15s"},
        {"1246",
         "{0 27024.227 1316 502.41 1063 -1 30 66}{1 27024.227 1316 502.41 1063 -1 30 65}"
         "{2 27024.227 1316 502.41 1063 -1 30 64}",
         {5344, 5392, 5349, 5309},
         true,
         "6h 51m 24s"},
        // No GHSspd: the average stands for the rate.
        {"1066",
         "{0 16763.943 1279 632.65 944.6667 -1 25 65}{1 16763.943 1279 632.65 944.6667 -1 25 63}"
         "{2 16763.943 1279 632.65 944.6667 -1 25 66}",
         {3671, 3635, 3564, 3623},
         true,
         "1h 45m 54s"},
        // No Temp or MTavg: the inlet temperature and the chip average; recorded idle.
        {"q", "{0 0 4 282.86 0 -1 26 0}", {0, 0, 0, 0}, false, "10h 30m 19s"},
    };
    for (const auto& c : cases) {
        const auto reply = estatsReply(c.layout);
        const auto status = cgminer::avalon::statusTableOf(reply);
        ASSERT_TRUE(status) << c.layout;
        EXPECT_EQ(outcome(cgminer::avalon::decodeChains(*status)), c.chains) << c.layout;
        EXPECT_EQ(cgminer::avalon::decodeFans(*status), c.fans) << c.layout;
        EXPECT_EQ(cgminer::avalon::decodeMiningState(*status), c.mining) << c.layout;
        EXPECT_EQ(cgminer::avalon::decodeUptime(reply), c.uptime) << c.layout;
        const auto chips = cgminer::avalon::decodeChipValues(*status, "PVT_V");
        const auto temps = cgminer::avalon::decodeChipValues(*status, "PVT_T");
        ASSERT_TRUE(chips && temps) << c.layout;
        EXPECT_EQ(chips->size(), temps->size()) << c.layout;
        EXPECT_EQ(chips->front().size(), temps->front().size()) << c.layout;
    }
    const auto q = cgminer::avalon::statusTableOf(estatsReply("q"));
    const auto qChips = cgminer::avalon::decodeChipValues(*q, "PVT_V");
    ASSERT_TRUE(qChips);
    EXPECT_EQ((std::vector<std::int64_t>(qChips->front().begin(), qChips->front().begin() + 4)),
              (std::vector<std::int64_t>{282, 278, 276, 275}));
}

TEST(AvalonStatus, ReadingsAtTheEdges) {
    const std::string base = "SYSTEMSTATU[Work: In Work, Hash Board: 2] PS[0 1200 1300 250 3000] ";
    struct Case {
        std::string name;
        std::string text;
        std::string chains;
        std::string chips;
    };
    const Case cases[] = {
        {"whole-number rate, frequency and temperature",
         base + "GHSspd[100] Freq[500] Temp[30] MTavg[60 61] PVT_V0[1] PVT_V1[2]",
         "{0 50 1300 500 1500 -1 30 60}{1 50 1300 500 1500 -1 30 61}", "2"},
        {"fractional temperature", base + "GHSspd[0.00] Freq[5.5] Temp[30.9] MTavg[60.2 61]",
         "{0 0 1300 5.5 1500 -1 30 60}{1 0 1300 5.5 1500 -1 30 61}", "PVT_V0not found or empty"},
        {"no boards", "SYSTEMSTATU[Work: In Work, Hash Board: 0] GHSspd[1] PS[0 1 2 3 4] MTavg[]",
         "", "0"},
        {"second board without chips", base + "GHSspd[1] Freq[1] Temp[1] MTavg[1 1] PVT_V0[5 6]",
         "{0 0.5 1300 1 1500 -1 1 1}{1 0.5 1300 1 1500 -1 1 1}", "PVT_V1not found or empty"},
        {"chip values that are named values",
         base + "GHSspd[1] Freq[1] Temp[1] MTavg[1 1] PVT_V0[a: 1, b: 2] PVT_V1[5]",
         "{0 0.5 1300 1 1500 -1 1 1}{1 0.5 1300 1 1500 -1 1 1}", "PVT_V0not found or empty"},
        {"MTavg that is named values", base + "GHSspd[1] Freq[1] Temp[1] MTavg[a: 1, b: 2]",
         "MTavg not found or empty", ""},
        {"no rate at all", base + "Freq[1] Temp[1] MTavg[1 1]", "GHSspd not found or empty", ""},
        {"rate that is a text", base + "GHSspd[fast] GHSavg[5] Freq[1] Temp[1] MTavg[1 1]",
         "GHSspd not found or empty", ""},
        {"no frequency", base + "GHSspd[1] Temp[1] MTavg[1 1]", "freq not found or empty", ""},
        {"no temperature", base + "GHSspd[1] Freq[1] MTavg[1 1]", "temp not found or empty", ""},
        {"MTavg shorter than the boards", base + "GHSspd[1] Freq[1] Temp[1] MTavg[1]",
         "MTavg has no value for board 1", ""},
        {"MTavg element that is a text", base + "GHSspd[1] Freq[1] Temp[1] MTavg[1 hot]",
         "invalid type for tempChip", ""},
        {"PS too short", "SYSTEMSTATU[Work: x, Hash Board: 1] GHSspd[1] PS[0 1 2]",
         "PS has fewer than five values", ""},
        {"PS value that is a text", "SYSTEMSTATU[Work: x, Hash Board: 1] GHSspd[1] PS[0 1 a 3 4]",
         "invalid type for int", ""},
        {"a lying board count", "SYSTEMSTATU[Work: x, Hash Board: 100000] GHSspd[1] PS[0 1 2 3 4]",
         "hash Board out of range: 100000", "hash Board out of range: 100000"},
        {"board count that is a text", "SYSTEMSTATU[Work: x, Hash Board: three]",
         "hash Board not found or empty", "hash Board not found or empty"},
        {"no SYSTEMSTATU", "Temp[1]", "SYSTEMSTATU not found or empty",
         "SYSTEMSTATU not found or empty"},
    };
    for (const auto& c : cases) {
        const auto status = table(c.text);
        EXPECT_EQ(outcome(cgminer::avalon::decodeChains(status)), c.chains) << c.name;
        if (!c.chips.empty()) {
            const auto chips = cgminer::avalon::decodeChipValues(status, "PVT_V");
            EXPECT_EQ(chips ? std::to_string(chips->size()) : chips.error().message, c.chips)
                << c.name;
        }
    }
}

TEST(AvalonStatus, FansMiningStateAndTheStatusBlock) {
    EXPECT_EQ(
        cgminer::avalon::decodeFans(table("Fan1[3570] Fan2[0] Fan3[fast] Fan4[1.5] Fan10[9]")),
        (std::vector<std::int64_t>{3570, 0}));
    EXPECT_EQ(cgminer::avalon::decodeMiningState(table("SYSTEMSTATU[Work: Idle, Hash Board: 1]")),
              false);
    EXPECT_EQ(cgminer::avalon::decodeMiningState(table("SYSTEMSTATU[Work: 1, Hash Board: 1]"))
                  .error()
                  .message,
              "hash Board not found or empty");

    struct Case {
        std::string name;
        Json reply;
        std::string error;
    };
    const Case cases[] = {
        {"no STATS", Json::object(), "STATS not found or empty"},
        {"STATS not a list", {{"STATS", 1}}, "STATS not found or empty"},
        {"empty STATS", {{"STATS", Json::array()}}, "STATS array not found or empty"},
        {"no status text", {{"STATS", {{{"Elapsed", 5}}}}}, "MM ID0 not found or empty"},
        {"status text not a text", {{"STATS", {{{"MM ID0", 5}}}}}, "MM ID0 not found or empty"},
        {"broken text",
         {{"STATS", {{{"MM ID0", "Temp[36"}}}}},
         "status text: \"[\" at byte 4 is never closed"},
        {"broken wrapping",
         {{"STATS", {{{"MM ID0:Summary", "'STATS':{Temp[36]"}}}}},
         "status text: \"{\" at byte 8 is never closed"},
    };
    for (const auto& c : cases) {
        const auto status = cgminer::avalon::statusTableOf(c.reply);
        EXPECT_EQ(status ? "ok" : status.error().message, c.error) << c.name;
    }
    EXPECT_EQ(cgminer::avalon::decodeUptime({{"STATS", {{{"Elapsed", 59.9}}}}}), "59s");
    EXPECT_EQ(cgminer::avalon::decodeUptime({{"STATS", {{{"Elapsed", "5"}}}}}).error().message,
              "Elapsed not found or empty");
}

TEST_F(AvalonRecordings, IdentityFromEveryVersionReply) {
    struct Case {
        Json reply;
        std::string model, firmware, mac;
    };
    const auto textForm = [](const std::string& prod, const std::string& version,
                             std::optional<std::string> mac) {
        Json element{{"PROD", prod}, {"CGMiner", "4.11.1"}};
        if (!version.empty()) {
            element[version.substr(0, version.find('='))] = version.substr(version.find('=') + 1);
        }
        if (mac) {
            element["MAC"] = *mac;
        }
        return Json{{"VERSION", {element}}};
    };
    const Case cases[] = {
        {recordedJson("avalon1566_version.json"), "AvalonMiner 15-194", "24102401_25462b2_9ddf522",
         "12:34:56:78:90:12"},
        {recordedJson("avalonq_version.json"), "Avalon Q", "25052801_14a19a2", "AA:BB:CC:DD:EE:FF"},
        // Mini 3 and Nano 3 answer in the text form only; their members as JSON.
        {textForm("Avalon Mini3", "CGVERSION=25011701_3f53b19", "e0e1a93e2c7d"), "Avalon Mini3",
         "25011701_3f53b19", "e0:e1:a9:3e:2c:7d"},
        {textForm("Avalonnano", "VERSION=24071801_42c628d", std::nullopt), "Avalonnano",
         "24071801_42c628d", "MAC not found or empty"},
        {textForm("X", "", "b4a2eb3f1a2c99"), "X", "VERSION not found or empty",
         "b4:a2:eb:3f:1a:2c"},
        {textForm("X", "", "b4a2eb"), "X", "VERSION not found or empty",
         "MAC b4a2eb has fewer than twelve characters"},
        {Json{{"VERSION", Json::array()}}, "avalonGetDeviceType error: VERSION not found or empty",
         "VERSION array not found or empty", "VERSION array not found or empty"},
        {Json{{"VERSION", {1}}}, "avalonGetDeviceType error: VERSION array not found or empty",
         "VERSION array not found or empty", "VERSION array not found or empty"},
        {Json{{"VERSION", {{{"PROD", 7}}}}}, "avalonGetDeviceType error: PROD not found or empty",
         "VERSION not found or empty", "MAC not found or empty"},
    };
    const auto text = [](const common::Result<std::string>& r) {
        return r ? *r : r.error().message;
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text(cgminer::avalon::decodeDeviceType(c.reply)), c.model) << c.reply;
        EXPECT_EQ(text(cgminer::avalon::decodeFirmwareVersion(c.reply)), c.firmware) << c.reply;
        EXPECT_EQ(text(cgminer::avalon::decodeMacAddress(c.reply)), c.mac) << c.reply;
    }
}

TEST_F(AvalonRecordings, PoolsOfTheRecordingsAndOfBrokenReplies) {
    const auto recorded = cgminer::avalon::decodePools(recordedJson("avalon1566_pools.json"));
    ASSERT_FALSE(recorded.error);
    EXPECT_TRUE(recorded.warnings.empty());
    ASSERT_EQ(recorded.pools.size(), 3u);
    EXPECT_EQ(recorded.pools[0], (interfaces::Pool{.Accepted = 148,
                                                   .AcceptedDiff = "38797312.000000",
                                                   .Priority = 0,
                                                   .Rejected = 1,
                                                   .RejectedDiff = "262144.000000",
                                                   .Diff = "262144.000000",
                                                   .Status = "Alive",
                                                   .StratumURL = "stratum.pool.io",
                                                   .URL = "stratum+tcp://stratum.pool.io:3333",
                                                   .User = "pool_username.real_worker"}));
    const auto q = cgminer::avalon::decodePools(recordedJson("avalonq_pools.json"));
    ASSERT_EQ(q.pools.size(), 1u);
    EXPECT_EQ(q.pools[0].StratumURL, "stratum+tcp://pool.example.com:4444");

    const auto sparse = cgminer::avalon::decodePools(
        Json{{"POOLS", {{{"URL", "u"}, {"Difficulty Accepted", "12.5"}}, 7, {{"URL", "v"}}}}});
    EXPECT_EQ(sparse.error, common::Error{"POOL not found or empty"});
    ASSERT_EQ(sparse.pools.size(), 1u);
    EXPECT_EQ(sparse.pools[0].AcceptedDiff, "12.5");
    EXPECT_EQ(sparse.warnings,
              (std::vector<std::string>{
                  "error not found accepted in poolMap", "error not found priority in poolMap",
                  "error not found rejected in poolMap",
                  "error not found 'Difficulty Rejected' in poolMap",
                  "error not found diff in poolMap", "error not found status in poolMap",
                  "error not found stratumURL in poolMap", "error not found user in poolMap"}));
    EXPECT_EQ(cgminer::avalon::decodePools(Json{{"POOLS", "none"}}).error,
              common::Error{"POOLS not found or empty"});
}

TEST(AvalonAnswers, NetworkLedAndWorkModeAnswers) {
    const auto text = [](const auto& r) -> std::string {
        using T = std::decay_t<decltype(*r)>;
        if (!r) {
            return "error: " + r.error().message;
        }
        if constexpr (std::is_same_v<T, std::string>) {
            return *r;
        } else if constexpr (std::is_same_v<T, bool>) {
            return *r ? "true" : "false";
        } else {
            return "a value";
        }
    };
    struct Case {
        std::string message, dns;
    };
    const Case dns[] = {
        {"ASC 0 set info: DNS[192.168.1.1]", "192.168.1.1"},
        {"ASC 0 set info: DNS[192.168.1.1 8.8.8.8]", "192.168.1.1,8.8.8.8"},
        {"ASC 0 set info: DNS[192.168.1.1 8.8.8.8 1.1.1.1]", "192.168.1.1,8.8.8.8"},
        {"ASC 0 set info: DNS[ 192.168.1.1 ]", "192.168.1.1"},
        {"ASC 0 set info: DNS[]", "error: DNS not found or empty"},
        {"ASC 0 set info: DNS[8.8.8.8 53]", "error: DNS holds a value that is not an address"},
        {"ASC 0 set OK", "error: status text: no \"[\" in the piece at byte 0"},
    };
    for (const auto& c : dns) {
        EXPECT_EQ(text(cgminer::avalon::decodeDnsServers(c.message)), c.dns) << c.message;
    }

    const auto settings = cgminer::avalon::decodeAddressSettings(
        "ASC 0 set info: IP[D 10.0.0.5 255.255.255.0 10.0.0.1]");
    ASSERT_TRUE(settings);
    EXPECT_EQ(*settings, (interfaces::NetworkConfig{.Hostname = "",
                                                    .DHCP = true,
                                                    .Ipaddress = "10.0.0.5",
                                                    .Netmask = "255.255.255.0",
                                                    .Gateway = "10.0.0.1",
                                                    .DNSServers = ""}));
    EXPECT_EQ(
        cgminer::avalon::decodeAddressSettings("ASC 0 set info: IP[S 10.0.0.5 255.0.0.0 1.2.3.4]")
            ->DHCP,
        false);
    EXPECT_EQ(text(cgminer::avalon::decodeAddressSettings("ASC 0 set info: IP[D 10.0.0.5]")),
              "error: IP not found info or empty");
    EXPECT_EQ(text(cgminer::avalon::decodeAddressSettings("ASC 0 set info: LED[1]")),
              "error: DNS not found or empty");

    EXPECT_EQ(text(cgminer::avalon::decodeLedState("ASC 0 set info: LED[1]")), "true");
    EXPECT_EQ(text(cgminer::avalon::decodeLedState("ASC 0 set info: LED[0]")), "false");
    EXPECT_EQ(text(cgminer::avalon::decodeLedState("ASC 0 set info: LED[2]")),
              "error: unknown LED info");
    EXPECT_EQ(text(cgminer::avalon::decodeWorkMode("ASC 0 set info: WORKMODE[01]")), "01");
    EXPECT_EQ(text(cgminer::avalon::decodeWorkMode("ASC 0 set OK")),
              "error: WORKMODE not found in the answer");
    EXPECT_EQ(text(cgminer::avalon::decodeWorkMode("WORKMODE[1")),
              "error: WORKMODE of the answer is never closed");

    const Json answered{{"STATUS", {{{"STATUS", "S"}, {"Msg", "ASC 0 set OK"}}}}};
    EXPECT_EQ(text(cgminer::avalon::answerMessage(answered, "no Msg")), "ASC 0 set OK");
    EXPECT_EQ(text(cgminer::avalon::answerMessage(Json{{"STATUS", {{{"Code", 1}}}}}, "no Msg")),
              "error: no Msg");
    EXPECT_EQ(text(cgminer::avalon::answerMessage(Json{{"STATUS", Json::array()}}, "no Msg")),
              "error: STATUS array not found or empty");
    EXPECT_EQ(text(cgminer::avalon::answerMessage(Json::object(), "no Msg")),
              "error: STATUS not found or empty");
}

}  // namespace
