#include "common/json_bounds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

std::string nested(std::size_t depth) {
    return repeated("[", depth) + "1" + repeated("]", depth);
}

TEST(JsonBounds, RefusesTextsBuiltToExplode) {
    struct Case {
        std::string name;
        std::string text;
        common::JsonBounds bounds;
        std::string want;  // empty: accepted
    };
    const common::JsonBounds small{.maxBytes = 64};
    const Case cases[] = {
        {"an ordinary reply", R"({"STATUS":[{"STATUS":"S","Msg":"ok"}],"id":1})", {}, ""},
        {"at the size cap", std::string(64, ' '), small, ""},
        {"over the size cap", std::string(65, ' '), small, "reply larger than 64 bytes"},
        {"32 levels", nested(32), {}, ""},
        {"33 levels", nested(33), {}, "reply nested deeper than 32 levels"},
        {"brackets inside a text do not nest", "\"" + repeated("[", 100) + "\"", {}, ""},
        {"an escaped quote does not end a text",
         R"(["\"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["])",
         {},
         ""},
        // A list of small numbers costs eight times its text: accepted.
        {"a megabyte of small numbers",
         "[" + repeated("1,", 500'000) + "1]",
         {.maxElements = 1'000'000},
         ""},
        // Empty objects cost some 27 times their text.
        {"empty objects written back to back",
         R"({"STATUS":[)" + repeated("{},", 50'000) + "{}]}",
         {},
         "reply would take 4000320 bytes decoded"},
        {"more elements than allowed",
         "[" + repeated("1,", 100'000) + "1]",
         {},
         "reply has more than 100000 elements"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shape = common::checkJsonShape(c.text, c.bounds);
        if (c.want.empty()) {
            EXPECT_TRUE(shape) << shape.error().message;
        } else {
            ASSERT_FALSE(shape);
            EXPECT_EQ(shape.error().message, c.want);
        }
    }
}

TEST(JsonBounds, EveryRecordedReplyPasses) {
    const std::filesystem::path shared = VETRA_SHARED_FIXTURES;
    std::size_t checked = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(shared)) {
        if (entry.path().extension() != ".json") {
            continue;
        }
        std::ifstream file(entry.path(), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        const auto shape = common::checkJsonShape(text.str(), {});
        EXPECT_TRUE(shape) << entry.path() << ": " << shape.error().message;
        ++checked;
    }
    EXPECT_GT(checked, 0u) << "no recorded replies under " << shared;
}

TEST(JsonBounds, DecodeBoundedDecodesOrSaysWhy) {
    const auto decoded = common::decodeBounded(R"({"a":[1,2]})", {});
    ASSERT_TRUE(decoded);
    EXPECT_EQ((*decoded)["a"].size(), 2u);
    const auto malformed = common::decodeBounded(R"({"a":)", {});
    ASSERT_FALSE(malformed);
    EXPECT_TRUE(malformed.error().message.find("parse error") != std::string::npos)
        << malformed.error().message;
    EXPECT_EQ(common::decodeBounded(nested(40), {}).error().message,
              "reply nested deeper than 32 levels");
}

}  // namespace

namespace {

// The validating read takes what the strict decoder takes, a byte order mark aside (no part of
// a JSON text).
TEST(JsonBounds, IsJsonTakesWhatTheDecoderTakes) {
    const std::string cases[] = {
        R"({"a":[1,2.5,-3e4,"x",true,false,null],"b":{"c":"\u00e9\ud83d\ude00"}})",
        " \n[1, 2]\r\n ",
        "5",
        R"("text")",
        "null",
        "",
        "   ",
        R"({"a":1} x)",
        R"({"a":1}{"b":2})",
        R"({"a":1,})",
        R"({"a":01})",
        R"({'a':1})",
        "{\"a\":\"x\x01y\"}",
        "{\"a\":\"w\xE9\"}",
        std::string("{\"a\":\"x") + '\0' + "y\"}",
        R"({"a":"\ud83d"})",
        nested(5000),
        R"({"a":1e400})",
        R"({"a":1e-400})",
        R"({"a":1.7976931348623157e308})",
        "[" + repeated("1,", 10'000) + "1]",
        "{\"a\":",
    };
    for (const auto& text : cases) {
        EXPECT_EQ(common::isJson(text), nlohmann::json::accept(text)) << text.substr(0, 80);
    }
}

}  // namespace
