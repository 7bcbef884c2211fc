// The LuxOS decoders over recorded LuxOS replies (an S19k Pro on 2025.4.8 and the vendor's
// documented examples) and over the shapes a miner may answer instead.

#include <gtest/gtest.h>

#include "device/cgminer/luxos/luxos_decoders.h"
#include "device/cgminer/luxos/luxos_parameters.h"
#include "unit/device/cgminer/replay.h"

namespace {

using cgminer::Json;
using interfaces::Chain;
using interfaces::NetworkConfig;

Json recorded(const std::string& name) {
    const auto path = std::filesystem::path(VETRA_SHARED_FIXTURES) / "luxos" / (name + ".json");
    return Json::parse(testing_support::readFile(path));
}

std::string outcome(const common::Result<std::string>& result) {
    return result ? *result : "error: " + result.error().message;
}

TEST(LuxorReplies, FirmwareVersion) {
    const struct {
        Json reply;
        std::string want;
    } cases[] = {
        {recorded("s19kpro_2025.4.8_version"), "LUXminer.2025.4.8.220305-57b389c7"},
        {recorded("luxdocs_version_s9"), "LUXminer.2024.2.19.131822-ef17c0c4"},
        {Json::parse(R"({"VERSION":[{"LUXminer":"","BMMiner":"4.11.1"}]})"), "4.11.1"},
        {Json::parse(R"({"VERSION":[{"LUXminer":""}]})"), "error: BMMiner not found or empty"},
        {Json::parse(R"({"VERSION":[{"BMMiner":"4.11.1"}]})"),
         "error: LUXminer not found or empty"},
        {Json::parse(R"({"VERSION":[]})"), "error: VERSION not found or empty"},
        {Json::parse(R"({"VERSION":["LUXminer"]})"), "error: VERSION not found or empty"},
        {Json::parse(R"([1,2])"), "error: VERSION not found or empty"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(cgminer::luxos::luxorFirmwareVersionOf(c.reply)), c.want)
            << c.reply.dump();
    }
    EXPECT_TRUE(cgminer::luxos::luxorIsLuxminerVersion(recorded("luxos-tooling_test_version")));
    EXPECT_FALSE(
        cgminer::luxos::luxorIsLuxminerVersion(Json::parse(R"({"VERSION":[{"BMMiner":"x"}]})")));
}

TEST(LuxorReplies, BoardsOfTheRecordedStatsAndTheirBoardIndexes) {
    auto boards = cgminer::luxos::luxorBoardsOf(recorded("s19kpro_2025.4.8_stats"));
    ASSERT_TRUE(boards) << boards.error().message;
    const Chain first{.Index = 0, .Rate = 18910.28f, .Freq = 300, .TempBoard = 47, .TempChip = 47};
    ASSERT_EQ(boards->size(), 3u);  // chain_rate4 is "0": no board there
    EXPECT_EQ(boards->front(), (cgminer::luxos::LuxorBoard{.boardIndex = 0, .chain = first}));
    EXPECT_EQ(boards->back().chain.Rate, 19067.67f);
    EXPECT_EQ(boards->back().boardIndex, 2);

    // Board 2 ("0") is skipped: the board after it keeps its own index for "voltageget".
    const auto gap = Json::parse(R"({"STATS":[{},{
        "chain_rate1":"100.5","freq1":300.0,"chain_hw1":7.9,"temp1":61.7,"temp2_1":70.2,
        "chain_rate2":"0","chain_rate3":"200","chain_rate4":250,"chain_rate5":"x",
        "temp3":"hot"}]})");
    boards = cgminer::luxos::luxorBoardsOf(gap);
    ASSERT_TRUE(boards);
    EXPECT_EQ(*boards, (std::vector<cgminer::luxos::LuxorBoard>{
                           {0,
                            {.Index = 0,
                             .Rate = 100.5f,
                             .Freq = 300,
                             .HWErrors = 7,
                             .TempBoard = 61,
                             .TempChip = 70}},
                           {2, {.Index = 1, .Rate = 200}},
                       }));

    const struct {
        const char* reply;
        const char* error;
    } failures[] = {
        {R"({"STATS":[{"Type":"Antminer S19k Pro"}]})", "STATS not found or empty"},
        {R"({"STATUS":[]})", "STATS not found or empty"},
        {R"({"STATS":[{},"block"]})", "STATS format unexpected"},
    };
    for (const auto& f : failures) {
        const auto failed = cgminer::luxos::luxorBoardsOf(Json::parse(f.reply));
        ASSERT_FALSE(failed) << f.reply;
        EXPECT_EQ(failed.error().message, f.error);
    }
}

TEST(LuxorReplies, PowerAndVoltageReadAsZeroWhenMissing) {
    EXPECT_EQ(cgminer::luxos::luxorWattsOf(recorded("s19kpro_2025.4.8_power")), 1051);
    EXPECT_EQ(cgminer::luxos::luxorVoltageOf(recorded("s19kpro_2025.4.8_voltageget_0")), 11.88);
    EXPECT_EQ(cgminer::luxos::luxorVoltageOf(recorded("luxdocs_voltageget_onboard")), 8.912);
    for (const auto* shape : {R"({"POWER":[]})", R"({"POWER":[{"Watts":"1051"}]})",
                              R"({"VOLTAGE":[{"Board":0}]})", R"({"STATUS":[{"STATUS":"E"}]})"}) {
        const auto reply = Json::parse(shape);
        EXPECT_EQ(cgminer::luxos::luxorWattsOf(reply) + cgminer::luxos::luxorVoltageOf(reply), 0)
            << shape;
    }
}

TEST(LuxorReplies, ConfigReads) {
    const auto config = recorded("s19kpro_2025.4.8_config");
    const auto network = cgminer::luxos::luxorNetworkOf(config);
    ASSERT_TRUE(network);
    EXPECT_EQ(*network, (NetworkConfig{.Hostname = "UrlacherS19k",
                                       .DHCP = true,
                                       .Ipaddress = "192.168.86.46",
                                       .Netmask = "255.255.255.0",
                                       .Gateway = "192.168.86.1",
                                       .DNSServers = ""}));
    EXPECT_EQ(cgminer::luxos::luxorMacOf(config), "62:f7:5e:b7:10:46");
    EXPECT_EQ(cgminer::luxos::luxorCoolingOf(config), false);
    EXPECT_EQ(cgminer::luxos::luxorHostnameOf(config), "UrlacherS19k");

    // What each read answers for a reply of another shape, in the order the members are read.
    auto without = [&](const char* member) {
        auto changed = config;
        changed["CONFIG"][0].erase(member);
        return changed;
    };
    const struct {
        Json reply;
        std::string network, mac, cooling;
    } cases[] = {
        {Json::parse(R"({"CONFIG":[]})"), "CONFIG not found or empty", "CONFIG not found or empty",
         "CONFIG not found or empty"},
        {Json::parse(R"({"CONFIG":[7]})"), "CONFIG can't convert or empty",
         "CONFIG not found or empty", "CONFIG not found or empty"},
        {without("Hostname"), "hostname not found or empty", "", ""},
        {without("DHCP"), "DHCP not found or empty", "", ""},
        {without("IPAddr"), "IPaddress not found or empty", "", ""},
        {without("Netmask"), "netmask not found or empty", "", ""},
        {without("Gateway"), "gateway not found or empty", "", ""},
        {without("DNS Servers"), "DNSServers not found or empty", "", ""},
        {without("MACAddr"), "", "MACAddr not found or empty", ""},
        {without("ImmersionMode"), "", "", "ImmersionMode not found or empty"},
    };
    const auto errorOf = [](const auto& result) {
        return result ? std::string() : result.error().message;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.dump().substr(0, 80));
        EXPECT_EQ(errorOf(cgminer::luxos::luxorNetworkOf(c.reply)), c.network);
        EXPECT_EQ(errorOf(cgminer::luxos::luxorMacOf(c.reply)), c.mac);
        EXPECT_EQ(errorOf(cgminer::luxos::luxorCoolingOf(c.reply)), c.cooling);
    }
}

TEST(LuxorReplies, FansAndTheProfileReport) {
    EXPECT_EQ(cgminer::luxos::luxorFansOf(recorded("s19kpro_2025.4.8_fans")),
              (std::vector<std::int64_t>{1920, 1920, 2340, 2340}));
    EXPECT_EQ(cgminer::luxos::luxorFansOf(Json::parse(R"({"FANS":[{"RPM":1.9}]})")),
              std::vector<std::int64_t>{1});
    EXPECT_EQ(
        cgminer::luxos::luxorFansOf(Json::parse(R"({"FANS":[{"RPM":"1920"}]})")).error().message,
        "fan not found or empty");
    EXPECT_EQ(cgminer::luxos::luxorFansOf(Json::parse(R"({"FANCTRL":[]})")).error().message,
              "FANS not found or empty");

    // The whole answer under "profile_data"; whole numbers written 65.0 by LuxOS go out as 65.
    const auto report = cgminer::luxos::luxorProfilesReport(recorded("s19kpro_2025.4.8_profiles"));
    EXPECT_TRUE(report.starts_with(
        R"({"luxor":{"profile_data":{"PROFILES":[{"CanRestore":true,"Frequency":190,"HasOverrides":false,"Hashrate":39.2,)"))
        << report.substr(0, 200);
    EXPECT_NE(report.find(R"("Hashrate":65,)"), std::string::npos);
    EXPECT_TRUE(
        report.ends_with(R"("Msg":"List profiles","STATUS":"S","When":1760242394}],"id":1}}})"))
        << report.substr(report.size() - 200);
}

TEST(LuxorReplies, AnswerStatusAndLogins) {
    const auto refused = cgminer::luxos::luxorAnswerStatus(recorded("luxdocs_updaterun_error"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Unable to locate luxupdate process");
    EXPECT_EQ(cgminer::luxos::luxorAnswerStatus(Json::parse(R"({"STATUS":[{"STATUS":"F"}]})"))
                  .error()
                  .message,
              "LuxOS answered STATUS F");
    EXPECT_TRUE(cgminer::luxos::luxorAnswerStatus(recorded("luxdocs_curtail_sleep")));
    EXPECT_TRUE(cgminer::luxos::luxorAnswerStatus(Json::parse(R"({"STATUS":"E"})")));

    const auto logon = recorded("luxdocs_logon");
    EXPECT_TRUE(cgminer::luxos::luxorHasSession(logon));
    EXPECT_EQ(outcome(cgminer::luxos::luxorSessionIdOf(logon)), "yJN2nlj1");
    const struct {
        Json answer;
        bool hasSession;
        std::string sessionId;
    } cases[] = {
        {recorded("luxdocs_session_none_active"), true,
         "error: luxorWritableCommand error on logon problem find sessionID"},
        {Json::parse(R"({"SESSION":[{"SessionID":7}]})"), true,
         "error: luxorWritableCommand error on logon problem find sessionID"},
        {Json::parse(R"({"SESSION":[]})"), true,
         "error: luxorWritableCommand error on logon problem"},
        {Json::parse(R"({"SESSION":null})"), false,
         "error: luxorWritableCommand error on logon problem"},
        {recorded("luxdocs_updaterun_error"), false,
         "error: luxorWritableCommand error on logon problem"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cgminer::luxos::luxorHasSession(c.answer), c.hasSession) << c.answer.dump();
        EXPECT_EQ(outcome(cgminer::luxos::luxorSessionIdOf(c.answer)), c.sessionId)
            << c.answer.dump();
    }
}

TEST(LuxorReplies, PoolIdsHighestFirst) {
    EXPECT_EQ(cgminer::luxos::luxorPoolIdsOf(recorded("s19kpro_2025.4.8_pools")),
              (std::vector<std::int64_t>{3, 2, 1, 0}));
    EXPECT_EQ(cgminer::luxos::luxorPoolIdsOf(Json::parse(R"({"POOLS":[]})")),
              std::vector<std::int64_t>{});
    for (const auto* shape : {R"({"STATUS":[]})", R"({"POOLS":[{"POOL":-1}]})",
                              R"({"POOLS":[{"POOL":1.5}]})", R"({"POOLS":[{"URL":"x"}]})"}) {
        EXPECT_FALSE(cgminer::luxos::luxorPoolIdsOf(Json::parse(shape))) << shape;
    }
}

TEST(LuxorReplies, LastThirtyLinesOfALog) {
    std::string hundred;
    std::string lines71to100;
    for (int n = 1; n <= 100; ++n) {
        const auto line = "line " + std::to_string(n);
        hundred += line + (n < 100 ? "\n" : "");
        if (n >= 71) {
            lines71to100 += line + "\n";
        }
    }
    EXPECT_EQ(cgminer::luxos::luxorLastLogLines(hundred), lines71to100);
    // A log ending in a line feed has the same last 30 lines, not 29 and an empty one.
    EXPECT_EQ(cgminer::luxos::luxorLastLogLines(hundred + "\n"), lines71to100);
    EXPECT_EQ(cgminer::luxos::luxorLastLogLines("a\n\nb"), "a\n\nb\n");
    EXPECT_EQ(cgminer::luxos::luxorLastLogLines("\n"), "\n");
    EXPECT_EQ(cgminer::luxos::luxorLastLogLines(""), "");
}

TEST(LuxorParameters, DottedAddressesAndDecimals) {
    for (const auto* good : {"192.168.1.20", "0.0.0.0", "255.255.255.255", "10.0.0.01"}) {
        EXPECT_TRUE(cgminer::isDottedIPv4(good)) << good;
    }
    for (const auto* bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.4,dhcp=true", " 1.2.3.4",
                            "1.2.3.", "a.b.c.d", "1..2.3", "+1.2.3.4", "1234.1.1.1"}) {
        EXPECT_FALSE(cgminer::isDottedIPv4(bad)) << bad;
    }
    EXPECT_EQ(cgminer::shortestDecimal(13.5), "13.5");
    EXPECT_EQ(cgminer::shortestDecimal(13), "13");
    EXPECT_EQ(cgminer::shortestDecimal(0.0000001), "0.0000001");
    EXPECT_EQ(cgminer::shortestDecimal(-2.25), "-2.25");
}

}  // namespace
