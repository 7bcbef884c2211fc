// The stock decoders on their own: the model name of the "stats" reply, and the warnings the
// decoders hand back instead of logging them (their texts, levels and order are what the log
// shows).

#include "device/cgminer/stock/stock_decoders.h"

#include <gtest/gtest.h>

#include "device/cgminer/api_reply.h"

namespace {

using cgminer::Json;
using Level = common::Warning::Level;
namespace stock = cgminer::stock;

// `json` decoded as a collection scope decodes the miner's reply, copied out of its arena.
cgminer::ReplyValue asReply(const Json& json) {
    const auto decoded = cgminer::decodeApiReply(json.dump());
    return decoded ? cgminer::ReplyValue(**decoded, boost::json::storage_ptr())
                   : cgminer::ReplyValue();
}

cgminer::ReplyValue statsWithType(const std::string& type) {
    return asReply(Json{{"STATS", Json::array({Json{{"Type", type}}})}});
}

TEST(StockDecoders, ModelNameWithoutItsParenthesisedPart) {
    const struct {
        std::string type;
        std::string model;
    } cases[] = {
        {"Antminer S19 (88 TH)", "Antminer S19"},
        {"  Antminer T17+  ", "Antminer T17+"},
        // Greedy: from the first "(" to the last ")".
        {"Antminer S19j Pro (104Th) (2023)", "Antminer S19j Pro"},
        {"Antminer (a) L3+ (b)", "Antminer"},
        // Something must stand between the brackets.
        {"Antminer S9 ()", "Antminer S9 ()"},
        {"Antminer S9 (", "Antminer S9 ("},
        // The part ends at a line's end: each line loses its own.
        {"S19 (a\n) (b)", "S19 (a\n)"},
        {"(88 TH)", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stock::deviceTypeFrom(statsWithType(c.type)), c.model) << c.type;
    }
    EXPECT_EQ(stock::deviceTypeFrom(asReply(Json::object())),
              std::unexpected(common::Error{"STATS not found or empty"}));
}

// A reply may be up to 1 MiB: a model text that long is read, not a stack exhausted.
TEST(StockDecoders, AModelTextAsLongAsAReplyMayBe) {
    const std::string inside(512 * 1024, 'x');
    EXPECT_EQ(stock::deviceTypeFrom(statsWithType("Antminer S19 (" + inside + ") Pro")),
              "Antminer S19  Pro");
    const auto unbracketed = "Antminer " + inside;
    EXPECT_EQ(stock::deviceTypeFrom(statsWithType(unbracketed)), unbracketed);
}

TEST(StockDecoders, ChainAndPoolWarningsComeBackInOrderWithTheirLevels) {
    const auto stats = asReply(Json::parse(R"({"STATS":[{},{"chain_rate1":"100","chain_vol1":"x",
        "freq1":500,"chain_consumption1":900,"chain_hw1":1,"temp1":60,"chain_rate2":"y"}]})"));
    common::Warnings warnings;
    const auto chains = stock::chainsFrom(stats, &warnings);
    ASSERT_TRUE(chains) << chains.error().message;
    EXPECT_EQ(chains->size(), 1u);
    EXPECT_EQ(warnings,
              (common::Warnings{
                  {"volReal error strconv.ParseFloat: parsing \"x\": invalid syntax voltage  "
                   "chain_vol1 x"},
                  {"tempChip error temp2_1"},
                  {"rateReal error strconv.ParseFloat: parsing \"y\": invalid syntax rate  "
                   "chain_rate2 y"},
              }));

    const auto reply = asReply(Json::parse(R"({"POOLS":[{"URL":"a","Status":"Alive","User":"w",
        "Accepted":1,"Rejected":0,"Priority":0,"Difficulty Accepted":1,"Difficulty Rejected":0,
        "Stratum Difficulty":2},3]})"));
    warnings.clear();
    const auto pools = stock::poolsFrom(reply, &warnings);
    ASSERT_TRUE(pools) << pools.error().message;
    EXPECT_EQ(pools->size(), 1u);
    EXPECT_EQ(warnings, (common::Warnings{
                            {"error convert Diff", Level::trace},
                            {"factoryPools skips a POOLS element that is not an object"},
                        }));
}

// What a firmware leaves empty is no board and no fan, not a failure: an S19 lists four chain
// slots of sixteen (the fourth "") and four fans of ten, and says nothing of it at every
// collection.
TEST(StockDecoders, EmptyChainAndFanSlotsAreQuiet) {
    const auto stats = asReply(Json::parse(R"({"STATS":[{},{"chain_rate1":"100","chain_vol1":1360,
        "freq1":500,"chain_consumption1":900,"chain_hw1":1,"temp1":60,"temp2_1":70,
        "chain_rate2":"0","chain_rate4":"","fan1":5400,"fan2":"5520","fan3":"","fan4":0}]})"));
    common::Warnings warnings;
    const auto chains = stock::chainsFrom(stats, &warnings);
    ASSERT_TRUE(chains) << chains.error().message;
    EXPECT_EQ(chains->size(), 1u);
    const auto fans = stock::fansFrom(stats, &warnings);
    EXPECT_EQ(fans, (std::vector<std::int64_t>{5400, 5520}));
    EXPECT_EQ(warnings, common::Warnings{});

    // A fan text that is there but no number still says so.
    const auto broken = asReply(Json::parse(R"({"STATS":[{},{"fan1":"fast"}]})"));
    EXPECT_EQ(stock::fansFrom(broken, &warnings), std::vector<std::int64_t>{});
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].message.rfind("fanReal error", 0), 0u) << warnings[0].message;
}

TEST(StockDecoders, TheBoardsTheFirmwareCountsAndItsNominalRate) {
    const struct {
        const char* name;
        const char* block;
        interfaces::BoardReport report;
    } cases[] = {
        {"three listed, one at rest, the total ideal rate",
         R"({"chain_rate1":"35015.30","chain_rate2":"0","chain_rate3":35776.26,
             "chain_rate4":"","total_rateideal":104000})",
         {.reported = 3, .hashing = 2, .nominalRate = 104000}},
        {"miner_count above the listed slots, the ideal rates summed",
         R"({"chain_rate1":"100","miner_count":3,"chain_rateideal1":"50",
             "chain_rateideal2":60})",
         {.reported = 3, .hashing = 1, .nominalRate = 110}},
        {"a zero total falls back to the sum",
         R"({"chain_rate1":"100","total_rateideal":0,"chain_rateideal1":90})",
         {.reported = 1, .hashing = 1, .nominalRate = 90}},
        {"an absurd miner_count is bounded by the slots",
         R"({"miner_count":1000000})",
         {.reported = stock::kChainSlots, .hashing = 0, .nominalRate = std::nullopt}},
        {"nothing listed, no ideal rate",
         R"({"miner_count":"x","total_rateideal":"","chain_rate1":"y"})",
         {.reported = 1, .hashing = 0, .nominalRate = std::nullopt}},
    };
    for (const auto& c : cases) {
        const auto stats =
            asReply(Json{{"STATS", Json::array({Json::object(), Json::parse(c.block)})}});
        EXPECT_EQ(stock::boardReportFrom(stats), c.report) << c.name;
    }
    EXPECT_EQ(stock::boardReportFrom(asReply(Json::object())),
              std::unexpected(common::Error{"STATS not found or empty"}));
}

}  // namespace
