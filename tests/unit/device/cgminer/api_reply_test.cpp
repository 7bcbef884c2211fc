// decodeApiReply against decodeReply: for every recorded reply, and for the edge cases of the
// repair, the numbers, the texts and the bounds, the same value (or the same error text).

#include "device/cgminer/api_reply.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "device/cgminer/reply_decode.h"
#include "unit/device/cgminer/replay.h"

// A namespace of its own: the unity build joins this file with the other driver tests.
namespace api_reply_test {
namespace {

// Uses decodeReply as the reference, so no expected value is written down: both decoders must
// accept the same input with the same result, or refuse it with the same message.
void expectSameAsDecodeReply(const std::string& raw, const std::string& name) {
    SCOPED_TRACE(name);
    const auto before = cgminer::decodeReply(raw);
    const auto after = cgminer::decodeApiReply(raw);
    // Has to be fatal, since the lines below read the value or the error of both results. Messages
    // are cut to 200 characters to keep a failure readable.
    ASSERT_EQ(after.has_value(), before.has_value())
        << (before ? "decodeReply read it" : before.error().message.substr(0, 200)) << " / "
        << (after ? "decodeApiReply read it" : after.error().message.substr(0, 200));
    if (!before) {
        EXPECT_EQ(after.error().message, before.error().message);
        return;
    }
    const auto converted = cgminer::toJson(**after);
    EXPECT_EQ(converted, *before);
    // Compares the written form as well, because numbers can be equal in value and still be
    // written differently, such as 7 and 7.0.
    EXPECT_EQ(converted.dump(), before->dump());
}

TEST(ApiReply, EveryRecordingDecodesAsDecodeReplyDecodesIt) {
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(VETRA_SHARED_FIXTURES)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".json") {
            continue;
        }
        const auto text = testing_support::readFile(entry.path());
        const auto name = entry.path().filename().string();
        ++files;
        expectSameAsDecodeReply(text, name);
        // As the miner API sends it, and as old firmware wrote its lists.
        expectSameAsDecodeReply(text + '\0', name + " with its NUL");
        std::string joined = text;
        for (auto at = joined.find("},{"); at != std::string::npos; at = joined.find("},{", at)) {
            // Removes the comma after the closing brace, turning [{},{},{}] into [{}{}{}]. The
            // search resumes at the same brace, which no longer matches, so the loop moves on and
            // ends.
            joined.erase(at + 1, 1);
        }
        expectSameAsDecodeReply(joined, name + " written back to back");
    }
    // Without this a wrong or empty fixture directory would pass with nothing compared.
    EXPECT_GT(files, 100);
}

TEST(ApiReply, EdgeCasesDecodeAsDecodeReplyDecodesThem) {
    const auto repeated = [](std::string_view piece, std::size_t times) {
        std::string text;
        for (std::size_t i = 0; i < times; ++i) {
            text += piece;
        }
        return text;
    };
    // Many cases sit right beside a limit. 9223372036854775807 is the largest signed 64-bit
    // integer and the next number fits only unsigned; 18446744073709551616 is one past the
    // unsigned range. The nested lists are 40 deep, or 32 inside an object; the long lists hold
    // 100,002 numbers and 60,001 empty objects; the last text is 1 MiB plus 8 bytes of JSON around
    // it. NUL bytes are added as characters or by count, because a string built from a literal
    // alone would end at the first one.
    const std::pair<std::string, std::string> cases[] = {
        {"numbers",
         R"({"a":0,"b":-0,"c":-0.0,"d":0.1,"e":1e5,"f":1E-7,"g":5e-324,"h":1.7976931348623157e308,)"
         R"("i":9223372036854775807,"j":9223372036854775808,"k":18446744073709551615,)"
         R"("l":18446744073709551616,"m":-9223372036854775808,"n":-9223372036854775809,)"
         R"("o":123456789012345678901234567890,"p":2.2250738585072011e-308,"q":0.30000000000000004,)"
         R"("r":7.0,"s":-12.5e3,"t":1234567.8901234567})"},
        {"a number too large", R"({"a":1e400})"},
        {"a member written twice", R"({"a":1,"b":2,"a":3})"},
        {"escapes", R"({"a":"\u00e9\ud83d\ude00\n\t\"\\\/","b\u0041":"x"})"},
        {"a lone surrogate", R"({"a":"\ud83d"})"},
        {"a byte order mark", "\xEF\xBB\xBF{\"a\":1}"},
        {"a control character", "{\"a\":\"x\x01y\"}"},
        {"an invalid byte", "{\"a\":\"w\xE9\"}"},
        {"a NUL inside", std::string("{\"a\":\"x") + '\0' + "y\"}"},
        {"objects back to back in a text", R"({"t":"}{"})"},
        {"empty", ""},
        {"NUL bytes only", std::string(3, '\0')},
        {"null", "null"},
        {"a list", "[1,2]"},
        {"a text", R"("x")"},
        {"a number", "5"},
        {"true", "true"},
        {"blanks around", " \n{\"a\" : [ 1 , 2 ] }\r\n "},
        {"trailing garbage", R"({"a":1} x)"},
        {"two objects apart", R"({"a":1} {"b":2})"},
        {"truncated", R"({"STATS":[{"a":1)"},
        {"deep nesting", repeated("[", 40) + repeated("]", 40)},
        {"deep nesting in an object", "{\"a\":" + repeated("[", 32) + repeated("]", 32) + "}"},
        {"elements beyond the bound", R"({"S":[)" + repeated("1,", 100'001) + "1]}"},
        {"empty objects beyond the estimate", R"({"S":[)" + repeated("{},", 60'000) + "{}]}"},
        {"over the size cap", R"({"S":")" + std::string(1024 * 1024, 'x') + R"("})"},
    };
    for (const auto& [name, raw] : cases) {
        expectSameAsDecodeReply(raw, name);
    }
}

// The part of a reply a reading keeps holds the whole reply and its arena.
TEST(ApiReply, APartKeepsItsReplyAlive) {
    cgminer::SharedReply part;
    {
        auto reply = cgminer::decodeApiReply(R"({"STATS":[{"Type":"S19"},{"fan1":4}]})");
        ASSERT_TRUE(reply);
        // Shares ownership of the whole reply while pointing at its second STATS element,
        // {"fan1":4}.
        part = cgminer::SharedReply(*reply, &(*reply)->at("STATS").at(1));
    }
    // reply is gone by now, so part alone keeps the memory behind this read alive.
    EXPECT_EQ(part->at("fan1").to_number<int>(), 4);
}

}  // namespace
}  // namespace api_reply_test
