// The decoders over the replies recorded from Whatsminers of both APIs, the JSON the firmware
// really writes, and replies it cuts short.

#include "device/whatsminer/whatsminer_decoders.h"

#include <gtest/gtest.h>

#include "device/interfaces/records.h"
#include "unit/whatsminer/recorded.h"

namespace {

using namespace whatsminer;
using whatsminer_test::recorded;
using Json = nlohmann::json;

class Decoders : public whatsminer_test::Recordings {};

template <class T>
T valueOf(const common::Result<T>& result) {
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message);
    return result.value_or(T{});
}

template <class Record>
Record recordOf(const Decoded<Json>& decoded) {
    EXPECT_TRUE(decoded.value.has_value()) << (decoded.value ? "" : decoded.value.error().message);
    return decoded.value ? decoded.value->get<Record>() : Record{};
}

TEST_F(Decoders, FirmwareAndApiFromGetVersion) {
    struct Case {
        std::string recording;
        std::string firmware;
        ApiGeneration api;
    } cases[] = {
        {"whatsminer_v1_get_version", "20210322.22.REL", ApiGeneration::Legacy},
        {"whatsminer_v2_get_version", "20230803.11.REL", ApiGeneration::Api2},
    };
    for (const auto& c : cases) {
        const auto reply = recorded(c.recording);
        EXPECT_EQ(valueOf(api2FirmwareFrom(reply)), c.firmware) << c.recording;
        EXPECT_EQ(apiFromVersion(reply), c.api) << c.recording;
        EXPECT_TRUE(looksLikeWhatsminer(reply)) << c.recording;
    }
}

TEST(ApiChoice, TheFirmwareDateDecidesAndTheApiVersionWithoutOne) {
    const auto version = [](const char* firmware, const char* api) {
        Json message = Json::object();
        if (firmware != nullptr) {
            message["fw_ver"] = firmware;
        }
        if (api != nullptr) {
            message["api_ver"] = api;
        }
        return Json{{"STATUS", "S"}, {"Code", 131}, {"Msg", message}};
    };
    struct Case {
        const char* firmware;
        const char* api;
        common::Result<ApiGeneration> want;
    } cases[] = {
        {"20220728.01.REL", "2.0.3", ApiGeneration::Legacy},
        {"20220729.01.REL", "2.0.3", ApiGeneration::Api2},
        {"20241031.22.REL", "2.0.5", ApiGeneration::Api2},
        {"20241101.00.REL", "2.0.5", ApiGeneration::Api3},
        {"'20251209.16.Rel2'", nullptr, ApiGeneration::Api3},
        {"custom.build", "3.0.1", ApiGeneration::Api3},
        {"custom.build", "2.0.5", ApiGeneration::Api2},
        {"20241399.00.REL", "3.0.0", ApiGeneration::Api3},  // not a date: the API version decides
        {nullptr, nullptr, common::fail("fw_ver not found or empty")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(apiFromVersion(version(c.firmware, c.api)), c.want)
            << (c.firmware ? c.firmware : "(none)");
    }
    EXPECT_EQ(apiFromVersion(Json{{"STATUS", "E"}, {"Code", 14}, {"Msg", "invalid cmd"}}),
              common::Result<ApiGeneration>(common::fail("invalid cmd")));
}

TEST(Identification, TheMakersMarksOrAVersionAnswerShowAWhatsminer) {
    struct Case {
        const char* reply;
        bool whatsminer;
    } cases[] = {
        {R"({"STATUS":[{"STATUS":"S","Description":"btminer 1.0"}],"VERSION":[{"CGMiner":"4.9.2"}]})",
         true},
        {R"({"DEVDETAILS":[{"Driver":"bitmicro","Model":"M30S++_VH30"}]})", true},
        {R"({"STATUS":"S","Msg":{"fw_ver":"20230803.11.REL"}})", true},
        {R"({"STATUS":"S","Msg":{"api_ver":"2.0.5"}})", true},
        {R"({"STATUS":[{"STATUS":"S","Description":"cgminer 4.9.2"}],"VERSION":[{"CGMiner":"4.9.2"}]})",
         false},
        {R"({"STATUS":[{"STATUS":"S"}],"VERSION":[{"BMMiner":"2.0.0","Type":"Antminer S19"}]})",
         false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(looksLikeWhatsminer(Json::parse(c.reply)), c.whatsminer) << c.reply;
    }
}

TEST(Identification, TheModelWithoutItsChipSuffix) {
    EXPECT_EQ(modelName("M60S_VK40"), "WhatsMiner M60S");
    EXPECT_EQ(modelName("M30S++_VH30"), "WhatsMiner M30S++");
    EXPECT_EQ(modelName("M50"), "WhatsMiner M50");
}

TEST_F(Decoders, Api2InformationAnswers) {
    const auto info = recorded("whatsminer_v2_get_miner_info");
    EXPECT_EQ(valueOf(api2MacFrom(info)), "D4:01:02:03:04:05");
    EXPECT_EQ(valueOf(api2LedFrom(info)), false);
    // The recording was taken without asking for the network members: each is missing.
    const auto network = api2NetworkFrom(info);
    EXPECT_EQ(recordOf<interfaces::NetworkConfig>(network),
              (interfaces::NetworkConfig{.Hostname = "WhatsMiner"}));
    EXPECT_EQ(network.warnings,
              (std::vector<std::string>{"proto not found or empty", "ip not found or empty",
                                        "netmask not found or empty", "gateway not found or empty",
                                        "dns not found or empty"}));

    const auto psu = api2PsuFrom(recorded("whatsminer_v2_get_psu"));
    EXPECT_EQ(psu.value,
              Json::parse(R"({"fan":6000,"model":"P222B","temp":[0],"version":"230208.220429"})"));
    const auto oldPsu = api2PsuFrom(recorded("whatsminer_v1_get_psu"));
    EXPECT_EQ(
        oldPsu.value,
        Json::parse(R"({"fan":0,"model":"P21-12-3600-E","temp":[0],"version":"102220.009"})"));
    EXPECT_EQ(oldPsu.warnings, std::vector<std::string>{"fan_speed not found or empty"});

    EXPECT_EQ(valueOf(api2MiningFrom(recorded("whatsminer_v2_status"))), true);
    EXPECT_EQ(valueOf(api2MiningFrom(recorded("whatsminer_v1_status"))), true);  // "btmineroff"
    EXPECT_EQ(valueOf(api2MiningFrom(Json::parse(R"({"STATUS":"S","Msg":{"mineroff":"true"}})"))),
              false);

    EXPECT_EQ(valueOf(api2ErrorCodesFrom(recorded("whatsminer_v2_get_error_code"))),
              std::vector<std::string>{});
    EXPECT_EQ(valueOf(api2ErrorCodesFrom(recorded("whatsminer_v2_get_error_code_with_errors"))),
              (std::vector<std::string>{"218", "110"}));
}

TEST_F(Decoders, Api2SummaryReadings) {
    struct Case {
        std::string recording;
        double uptime;
        std::vector<std::int64_t> fans;
        std::vector<std::string> legacyCodes;
    } cases[] = {
        {"whatsminer_v2_summary", 25500, {5400, 5280}, {}},
        {"whatsminer_v1_summary", 10792, {6450, 6480}, {}},
        {"whatsminer_v1_summary_with_errors", 10792, {6450, 6480}, {"110", "600"}},
    };
    for (const auto& c : cases) {
        const auto summary = recorded(c.recording);
        EXPECT_EQ(valueOf(api2UptimeSecondsFrom(summary)), c.uptime) << c.recording;
        EXPECT_EQ(valueOf(api2FansFrom(summary)), c.fans) << c.recording;
        EXPECT_EQ(valueOf(legacyErrorCodesFrom(summary)), c.legacyCodes) << c.recording;
    }
    const auto tuning = api2TuningFrom(recorded("whatsminer_v2_summary"));
    ASSERT_TRUE(tuning.value);
    EXPECT_EQ(
        tuningDocument(*tuning.value),
        R"({"whatsminer":{"modes":["low","normal","high"],"power_limit":3300,"power_mode":"normal"}})");
}

TEST_F(Decoders, Api2BoardsInSlotOrderWithTheSummarysPowerShared) {
    using interfaces::Chain;
    const auto chains = recordOf<std::vector<Chain>>(
        api2ChainsFrom(recorded("whatsminer_v2_devs"), recorded("whatsminer_v2_summary")));
    const float share = static_cast<float>(3200.0 / 3);
    EXPECT_EQ(chains, (std::vector<Chain>{
                          {.Index = 0,
                           .Rate = 41500,
                           .Freq = 600,
                           .Consumption = share,
                           .TempBoard = 65,
                           .TempChip = 80},
                          {.Index = 1,
                           .Rate = 41800,
                           .Freq = 600,
                           .Consumption = share,
                           .TempBoard = 66,
                           .TempChip = 81},
                          {.Index = 2,
                           .Rate = 41700,
                           .Freq = 600,
                           .Consumption = share,
                           .TempBoard = 67,
                           .TempChip = 81},
                      }));
    // Legacy boards carry hardware errors; a board listed out of order is put in its slot.
    auto devs = recorded("whatsminer_v1_devs");
    std::swap(devs["DEVS"][0], devs["DEVS"][2]);
    const auto legacy =
        recordOf<std::vector<Chain>>(api2ChainsFrom(devs, recorded("whatsminer_v1_summary")));
    ASSERT_EQ(legacy.size(), 3u);
    EXPECT_EQ(legacy[0], (Chain{.Index = 0,
                                .Rate = static_cast<float>(22650215.07 / 1000),
                                .Freq = 650,
                                .Consumption = static_cast<float>(3417.0 / 3),
                                .HWErrors = 15,
                                .TempBoard = 70,
                                .TempChip = 90}));
    EXPECT_EQ((std::vector<std::int64_t>{legacy[1].HWErrors, legacy[2].HWErrors}),
              (std::vector<std::int64_t>{47, 7}));

    // Without the summary the boards stay, with no power and a warning.
    const auto alone = api2ChainsFrom(recorded("whatsminer_v2_devs"), common::fail("i/o timeout"));
    EXPECT_EQ(recordOf<std::vector<Chain>>(alone).at(2).Consumption, 0);
    EXPECT_EQ(alone.warnings, std::vector<std::string>{"summary: i/o timeout"});
}

TEST_F(Decoders, Api2PoolsInPriorityOrderInTheStockTextForms) {
    using interfaces::Pool;
    auto reply = recorded("whatsminer_v1_pools");
    std::swap(reply["POOLS"][0], reply["POOLS"][1]);
    const auto pools = recordOf<std::vector<Pool>>(api2PoolsFrom(reply));
    ASSERT_EQ(pools.size(), 3u);
    EXPECT_EQ(pools[0], (Pool{.Accepted = 2338,
                              .AcceptedDiff = "158334976.000000",
                              .Priority = 0,
                              .Rejected = 0,
                              .RejectedDiff = "0.000000",
                              .Diff = "65536.000000",
                              .Status = "Alive",
                              .StratumURL = "btc.example.pool",
                              .URL = "stratum+tcp://btc.example.pool:3333",
                              .User = "asic-rs.test"}));
    EXPECT_EQ(pools[1].URL, "stratum+tcp://btc2.example.pool:3333");
    // API 2.0.5 writes no difficulties: zero texts, and no warning for them.
    const auto lean = api2PoolsFrom(recorded("whatsminer_v2_pools"));
    EXPECT_EQ(recordOf<std::vector<Pool>>(lean)[0],
              (Pool{.Accepted = 5412,
                    .AcceptedDiff = "0.000000",
                    .RejectedDiff = "0.000000",
                    .Diff = "0.000000",
                    .Status = "Alive",
                    .URL = "stratum+tcp://btc.example.pool:3333",
                    .User = "asic-rs.test"}));
    EXPECT_TRUE(lean.warnings.empty());
}

TEST_F(Decoders, Api3DeviceInformation) {
    const auto info = recorded("whatsminer_v3_get_device_info");
    EXPECT_EQ(valueOf(api3FirmwareFrom(info)), "20251209.16.Rel2");
    EXPECT_EQ(valueOf(api3ModelFrom(info)), "WhatsMiner M60S");
    EXPECT_EQ(valueOf(api3MacFrom(info)), "CE:02:01:00:8C:36");
    EXPECT_EQ(valueOf(api3LedFrom(info)), false);
    EXPECT_EQ(valueOf(api3MiningFrom(info)), true);
    EXPECT_EQ(valueOf(api3SaltFrom(info)), "uhCiDyVj");
    EXPECT_EQ(recordOf<interfaces::NetworkConfig>(api3NetworkFrom(info)),
              (interfaces::NetworkConfig{.Hostname = "WhatsMiner",
                                         .DHCP = true,
                                         .Ipaddress = "172.16.2.58",
                                         .Netmask = "255.255.255.0",
                                         .Gateway = "172.16.2.1",
                                         .DNSServers = "172.16.2.1"}));
    EXPECT_EQ(api3PsuFrom(info).value,
              Json::parse(R"({"fan":6344,"model":"P221B","temp":[0],"version":"230224.220429"})"));
    EXPECT_EQ(valueOf(api3ErrorCodesFrom(info)), std::vector<std::string>{});
    EXPECT_EQ(valueOf(api3ErrorCodesFrom(recorded("whatsminer_v3_get_device_info_with_errors"))),
              (std::vector<std::string>{"264", "265", "266", "267", "270"}));
}

TEST_F(Decoders, Api3MinerStatusSections) {
    using interfaces::Chain;
    const auto summary = recorded("whatsminer_v3_get_miner_status_summary");
    EXPECT_EQ(valueOf(api3UptimeSecondsFrom(summary)), 1323);  // since boot
    EXPECT_EQ(valueOf(api3FansFrom(summary)), (std::vector<std::int64_t>{5400, 5280}));
    const auto tuning = api3TuningFrom(recorded("whatsminer_v3_get_device_info"), summary);
    ASSERT_TRUE(tuning.value);
    EXPECT_EQ(
        tuningDocument(*tuning.value),
        R"({"whatsminer":{"modes":["low","normal","high"],"power_limit":3600,"power_mode":"normal"}})");

    const float share = static_cast<float>(3156.0 / 3);
    EXPECT_EQ(recordOf<std::vector<Chain>>(
                  api3ChainsFrom(recorded("whatsminer_v3_get_miner_status_edevs"), summary)),
              (std::vector<Chain>{
                  {.Index = 0,
                   .Rate = static_cast<float>(57.1 * 1000),
                   .Freq = 625,
                   .Consumption = share,
                   .TempBoard = 41,
                   .TempChip = 80},
                  {.Index = 1,
                   .Rate = static_cast<float>(56.8 * 1000),
                   .Freq = 625,
                   .Consumption = share,
                   .TempBoard = 40,
                   .TempChip = 82},
                  {.Index = 2,
                   .Rate = static_cast<float>(56.9 * 1000),
                   .Freq = 625,
                   .Consumption = share,
                   .TempBoard = 41,
                   .TempChip = 81},
              }));

    const auto pools = recordOf<std::vector<interfaces::Pool>>(
        api3PoolsFrom(recorded("whatsminer_v3_get_miner_status_pools")));
    ASSERT_EQ(pools.size(), 3u);
    EXPECT_EQ(pools[2], (interfaces::Pool{.AcceptedDiff = "0.000000",
                                          .Priority = 2,
                                          .RejectedDiff = "0.000000",
                                          .Diff = "0.000000",
                                          .Status = "alive",
                                          .URL = "stratum+tcp://btc3.example.pool:3333",
                                          .User = "asic-rs.test"}));
}

TEST(Envelopes, ARefusalFailsWithTheFirmwaresOwnText) {
    struct Case {
        const char* reply;
        std::string error;
    } cases[] = {
        {R"({"STATUS":"E","When":1,"Code":45,"Msg":"can't access write cmd","Description":""})",
         "can't access write cmd"},
        {R"({"STATUS":"E","Code":14})", "the miner refused the command (code 14)"},
        {R"({"When":1})", "STATUS not found or empty"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(api2Message(Json::parse(c.reply)).error().message, c.error) << c.reply;
    }
    EXPECT_EQ(
        api3Message(Json::parse(R"({"code":-4,"msg":"no permission","desc":"set.system.reboot"})"))
            .error()
            .message,
        "no permission");
    EXPECT_EQ(api3Message(Json::parse(R"({"code":-2,"desc":"x"})")).error().message,
              "the miner refused the command (code -2)");
    EXPECT_EQ(api2Code(Json::parse(R"({"STATUS":[{"STATUS":"E","Code":14}]})")), 14);
    // A cgminer-envelope refusal fails the section read with its Msg.
    EXPECT_EQ(
        api2ChainsFrom(Json::parse(R"({"STATUS":[{"STATUS":"E","Code":14,"Msg":"invalid cmd"}]})"),
                       Json())
            .value.error()
            .message,
        "invalid cmd");
}

TEST(ReplyText, TheFirmwaresQuirksAreReadAsJson) {
    struct Case {
        std::string name;
        std::string text;
        std::string json;
        bool cutShort = false;
    } cases[] = {
        {"terminators", std::string("{\"STATUS\":\"S\"}\0\n", 17), R"({"STATUS":"S"})"},
        {"trailing comma", R"({"a":1,"b":[1,2,],})", R"({"a":1,"b":[1,2]})"},
        {"raw line feed in a text", "{\"Msg\":\"line one\nline\ttwo\"}",
         R"({"Msg":"line one\nline\ttwo"})"},
        {"missing comma", R"({"Elapsed":25000 "Uptime":25500 "MAC":"D4"})",
         R"({"Elapsed":25000,"Uptime":25500,"MAC":"D4"})"},
        {"inf and nan", R"({"a":inf,"b":-inf,"c":nan,"d":NaN,"e":1e999})",
         R"({"a":null,"b":null,"c":null,"d":null,"e":null})"},
        {"objects back to back", R"({"POOLS":[{"POOL":1}{"POOL":2}]})",
         R"({"POOLS":[{"POOL":1},{"POOL":2}]})"},
        {"escapes the decoder refuses", R"({"a":"C:\x","b":"\u00e9\ud800x"})",
         R"({"a":"C:\\x","b":"\u00e9\ufffdx"})"},
        {"a second value after the reply", R"({"a":1} {"b":2})", R"({"a":1})"},
        {"a member without a value", R"({"a":,"b":2,"c":})", R"({"a":null,"b":2,"c":null})"},
        {"cut in a member", R"({"Msg":{"error_code":[{"110":"2024"},{"111":"20)",
         R"({"Msg":{"error_code":[{"110":"2024"}]}})", true},
        {"cut in a number", R"({"Code":131,"When":17738)", R"({"Code":131})", true},
        {"cut after a name", R"({"Code":131,"Msg")", R"({"Code":131})", true},
        {"cut after the opening", R"({)", R"({})", true},
    };
    for (const auto& c : cases) {
        const auto repaired = repairReplyText(c.text);
        ASSERT_TRUE(repaired) << c.name << ": " << repaired.error().message;
        EXPECT_EQ(repaired->json, c.json) << c.name;
        EXPECT_EQ(repaired->cutShort, c.cutShort) << c.name;
        EXPECT_TRUE(decodeReply(c.text).value) << c.name;
    }
}

TEST(ReplyText, TextThatIsNoJsonFails) {
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"", "failed to decode response: the miner sent no JSON"},
        {"<<garbled reply>>", "failed to decode response: invalid character '<' at offset 0"},
        {R"({"a":1]})", "failed to decode response: unexpected ']' at offset 6"},
        {R"({abc:1})", "failed to decode response: a member name that is not a text at offset 1"},
        {std::string(40, '['),
         "failed to decode response: nesting deeper than 32 levels at offset 32"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeReply(c.text).value.error().message, c.error) << c.text;
    }
}

TEST_F(Decoders, AnErrorCodeListCutShortKeepsItsCompleteEntries) {
    // In the firmware's member order (the recording's are sorted), cut inside the second code.
    const auto recording = recorded("whatsminer_v2_get_error_code_with_errors");
    nlohmann::ordered_json ordered;
    for (const char* key : {"STATUS", "When", "Code", "Msg", "Description"}) {
        ordered[key] = recording[key];
    }
    const auto full = ordered.dump();
    const auto cut = full.substr(0, full.find("\"110\"") + 8);
    const auto decoded = decodeReply(cut);
    ASSERT_TRUE(decoded.value) << decoded.value.error().message;
    EXPECT_EQ(decoded.warnings, std::vector<std::string>{"reply cut short"});
    EXPECT_EQ(valueOf(api2ErrorCodesFrom(*decoded.value)), std::vector<std::string>{"218"});
}

TEST(LogSize, TheAnnouncedSizeAsTextOrNumber) {
    EXPECT_EQ(api3LogSizeFrom(Json::parse(R"({"code":0,"msg":{"logsize":"12345"}})")), 12345u);
    EXPECT_EQ(api3LogSizeFrom(Json::parse(R"({"code":0,"msg":{"logsize":99}})")), 99u);
    EXPECT_EQ(api3LogSizeFrom(Json::parse(R"({"code":0,"msg":{}})")).error().message,
              "logsize not found or empty");
}

}  // namespace
