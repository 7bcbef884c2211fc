// The stock decoders on their own: the model name of the "stats" reply, and the warnings the
// decoders hand back instead of logging them (their texts, levels and order are what the log
// shows).

#include "device/cgminer/stock/stock_decoders.h"

#include <gtest/gtest.h>

namespace {

using cgminer::Json;
using Level = common::Warning::Level;
namespace stock = cgminer::stock;

Json statsWithType(const std::string& type) {
    return Json{{"STATS", Json::array({Json{{"Type", type}}})}};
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
    EXPECT_EQ(stock::deviceTypeFrom(Json::object()),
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
    const auto stats = Json::parse(R"({"STATS":[{},{"chain_rate1":"100","chain_vol1":"x",
        "freq1":500,"chain_consumption1":900,"chain_hw1":1,"temp1":60,"chain_rate2":"y"}]})");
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

    const auto reply = Json::parse(R"({"POOLS":[{"URL":"a","Status":"Alive","User":"w",
        "Accepted":1,"Rejected":0,"Priority":0,"Difficulty Accepted":1,"Difficulty Rejected":0,
        "Stratum Difficulty":2},3]})");
    warnings.clear();
    const auto pools = stock::poolsFrom(reply, &warnings);
    ASSERT_TRUE(pools) << pools.error().message;
    EXPECT_EQ(pools->size(), 1u);
    EXPECT_EQ(warnings, (common::Warnings{
                            {"error convert Diff", Level::debug},
                            {"factoryPools skips a POOLS element that is not an object"},
                        }));
}

}  // namespace
