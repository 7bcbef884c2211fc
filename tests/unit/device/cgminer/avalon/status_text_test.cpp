// The status-text decoder: the recorded texts of every layout, and hand-made texts at the edges
// (numbers that are not, padding, broken brackets).

#include <gtest/gtest.h>

#include "device/cgminer/avalon/avalon_decoders.h"
#include "unit/device/cgminer/avalon/recorded.h"

namespace {

using cgminer::avalon::avalonEncoder;
using cgminer::avalon::StatusList;
using cgminer::avalon::StatusObject;
using cgminer::avalon::StatusScalar;
using cgminer::avalon::StatusTable;
using cgminer::avalon::statusTableOf;
using cgminer::avalon::StatusValue;
using std::int64_t;

StatusTable decoded(std::string_view text) {
    auto result = avalonEncoder(text);
    EXPECT_FALSE(result.error) << *result.error;
    return result.table;
}

StatusValue member(const StatusTable& table, const std::string& name) {
    const auto found = table.find(name);
    EXPECT_NE(found, table.end()) << name;
    return found == table.end() ? StatusValue(std::string("<missing>")) : found->second;
}

TEST(AvalonStatusText, ThePartsOfAStatusTextDecodeByTheirShape) {
    const auto table = decoded(
        "Ver[1126-pro] SYSTEMSTATU[Work: In Work, Hash Board: 3] GHSspd[812.5] PS[0 12 22 85 19 "
        "22 23] Temp[36] FACOPTS0[] DH[0.736%] MEMFREE[269880 B]");
    EXPECT_EQ(member(table, "Ver"), StatusValue(std::string("1126-pro")));
    EXPECT_EQ(member(table, "SYSTEMSTATU"),
              StatusValue(StatusObject{{"Work", std::string("In Work")}, {"Hash Board", 3L}}));
    EXPECT_EQ(member(table, "GHSspd"), StatusValue(812.5));
    EXPECT_EQ(member(table, "PS"), StatusValue(StatusList{0L, 12L, 22L, 85L, 19L, 22L, 23L}));
    EXPECT_EQ(member(table, "Temp"), StatusValue(36L));
    EXPECT_EQ(member(table, "FACOPTS0"), StatusValue(std::string()));
    EXPECT_EQ(member(table, "DH"), StatusValue(std::string("0.736%")));
    EXPECT_EQ(member(table, "MEMFREE"), StatusValue(StatusList{269880L, std::string("B")}));
    EXPECT_EQ(table.size(), 8u);
}

TEST(AvalonStatusText, ScalarsAreNumbersOnlyWhenTheWholeTextIsAFiniteNumber) {
    struct Case {
        std::string text;
        StatusScalar want;
    };
    const Case cases[] = {
        {"525", 525L},
        {"525.00", 525L},  // a whole reading is an integer
        {"0.00", 0L},
        {"-0.0", 0L},
        {"+7", 7L},
        {"1e3", 1000L},
        {"345.94", 345.94},
        {"-273.5", -273.5},
        {"9223372036854775807", int64_t{9223372036854775807}},
        {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
        {"99999999999999999999", 1e20},  // beyond 64 bits: stays a floating-point number
        {"1e300", 1e300},
        {"192.168.1.2", std::string("192.168.1.2")},  // no prefix parse
        {"0x08.00000000", std::string("0x08.00000000")},
        {"12abc", std::string("12abc")},
        {"NaN", std::string("NaN")},
        {"nan", std::string("nan")},
        {"Inf", std::string("Inf")},
        {"-infinity", std::string("-infinity")},
        {"1e999", std::string("1e999")},  // out of range: not a number
        {"-", std::string("-")},
        {"", std::string()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cgminer::avalon::statusScalar(c.text), c.want) << c.text;
    }
}

TEST(AvalonStatusText, PaddingRepeatsAndBrokenTexts) {
    struct Case {
        std::string name;
        std::string text;
        std::optional<std::string> error;
        StatusTable want;
    };
    const Case cases[] = {
        {"padding inside brackets",
         "Temp[ 36 ] PVT_T0[ 59  58 ] SYSTEMSTATU[Work: In Work, Hash Board: 3 ]",
         std::nullopt,
         {{"Temp", 36L},
          {"PVT_T0", StatusList{59L, 58L}},
          {"SYSTEMSTATU", StatusObject{{"Work", std::string("In Work")}, {"Hash Board", 3L}}}}},
        {"the later of two pieces counts", "Fan1[1] Fan1[2]", std::nullopt, {{"Fan1", 2L}}},
        {"blanks around the text", "  Fan1[1]  ", std::nullopt, {{"Fan1", 1L}}},
        {"empty", "", std::nullopt, {}},
        {"blank", " \n", std::nullopt, {}},
        {"a bracket inside a value stays",
         "X[a[b] Y[c]",
         std::nullopt,
         {{"X", std::string("a[b")}, {"Y", std::string("c")}}},
        {"object items without a colon are left out",
         "O[a: 1, b, c: x]",
         std::nullopt,
         {{"O", StatusObject{{"a", 1L}, {"c", std::string("x")}}}}},
        {"unclosed bracket",
         "Temp[36] Fan1[3",
         "status text: \"[\" at byte 13 is never closed",
         {}},
        {"a piece without a bracket",
         "Temp[36] nobracket] Fan1[3]",
         "status text: no \"[\" in the piece at byte 9",
         {}},
        {"a lone word", "garbage", "status text: no \"[\" in the piece at byte 0", {}},
    };
    for (const auto& c : cases) {
        const auto result = avalonEncoder(c.text);
        EXPECT_EQ(result.error, c.error) << c.name;
        EXPECT_EQ(result.table, c.want) << c.name;
    }
}

// Every recorded layout decodes whole, with the readings the driver uses of the right kind.
TEST_F(AvalonRecordings, EveryRecordedStatusTextDecodes) {
    struct Case {
        std::string layout;
        std::size_t members;
        StatusValue hashRate;  // GHSspd, or GHSavg where the firmware writes no GHSspd
        std::size_t chipsPerBoard;
    };
    const Case cases[] = {
        {"1566", 74, 199241.07, 160},
        {"1246", 73, 81072.68, 120},
        {"1066", 57, 50291.83, 114},
        {"q", 70, 0L, 160},  // recorded idle: GHSspd[0.00]
    };
    for (const auto& c : cases) {
        const auto status = statusTableOf(estatsReply(c.layout));
        ASSERT_TRUE(status) << c.layout << ": " << status.error().message;
        EXPECT_EQ(status->size(), c.members) << c.layout;
        const auto speed = status->find("GHSspd");
        EXPECT_EQ(speed == status->end() ? member(*status, "GHSavg") : speed->second, c.hashRate)
            << c.layout;
        const auto chips = member(*status, "PVT_V0");
        ASSERT_TRUE(std::holds_alternative<StatusList>(chips)) << c.layout;
        EXPECT_EQ(std::get<StatusList>(chips).size(), c.chipsPerBoard) << c.layout;
        EXPECT_TRUE(std::holds_alternative<StatusObject>(member(*status, "SYSTEMSTATU")));
    }
    const auto q = statusTableOf(estatsReply("q"));
    ASSERT_TRUE(q);
    EXPECT_EQ(member(*q, "Nonce Mask"), StatusValue(25L));
    EXPECT_EQ(member(*q, "Ver"), StatusValue(std::string("Q-25052801_14a19a2")));
    const auto m1066 = statusTableOf(estatsReply("1066"));
    ASSERT_TRUE(m1066);
    EXPECT_EQ(member(*m1066, "MEMFREE"), StatusValue(StatusList{269880L, std::string("B")}));
    EXPECT_EQ(member(*m1066, "HS_RCD0"),
              StatusValue(StatusList{std::string("Tenv:23"), std::string("Tavg:65"),
                                     std::string("Fan1:3407"), std::string("Fan2:3407"),
                                     std::string("V12:1217"), std::string("Vout:1277"),
                                     std::string("P_I:220"), std::string("P_P:2809")}));
}

}  // namespace
