// The golden comparison: a payload passes only with the golden's values and bytes, and a
// mismatch names where it lies.

#include "support/golden.h"

#include <gtest/gtest.h>

namespace {

using test_support::GoldenJson;
using test_support::matchesGolden;

const GoldenJson kGolden = GoldenJson::parse(R"({
  "id": 7,
  "chains": [{"index": 0, "rate": 18910.28}, {"index": 1, "rate": 18939.95}],
  "fans": [1920, 2340],
  "uptime": "57m 33s"
})");

TEST(Golden, APayloadMatchesOnlyWithTheGoldensValuesAndBytes) {
    struct Case {
        const char* name;
        std::string payload;
        // Empty: the payload matches; else texts the failure shows.
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"the compact form",
         R"({"id":7,"chains":[{"index":0,"rate":18910.28},{"index":1,"rate":18939.95}],)"
         R"("fans":[1920,2340],"uptime":"57m 33s"})",
         {}},
        {"a value deep inside",
         R"({"id":7,"chains":[{"index":0,"rate":18910.28},{"index":1,"rate":18939.9}],)"
         R"("fans":[1920,2340],"uptime":"57m 33s"})",
         {"in 1 place:", "/chains/1/rate: golden 18939.95, payload 18939.9"}},
        {"a member missing, another added, a list cut short",
         R"({"id":7,"chains":[{"index":0,"rate":18910.28},{"index":1,"rate":18939.95}],)"
         R"("fans":[1920],"upTime":"57m 33s"})",
         {"in 3 places:", "/fans: golden has 2 elements, payload 1",
          R"(/uptime: golden "57m 33s", not in the payload)",
          R"(/upTime: not in the golden, payload "57m 33s")"}},
        {"another type",
         R"({"id":"7","chains":[{"index":0,"rate":18910.28},{"index":1,"rate":18939.95}],)"
         R"("fans":[1920,2340],"uptime":"57m 33s"})",
         {R"(/id: golden 7, payload "7")"}},
        {"the members in another order",
         R"({"chains":[{"index":0,"rate":18910.28},{"index":1,"rate":18939.95}],"id":7,)"
         R"("fans":[1920,2340],"uptime":"57m 33s"})",
         {"the golden's values but not its bytes", "at byte 2", R"(golden:  ...{"id":7,)"}},
        {"a number written another way",
         R"({"id":7.0,"chains":[{"index":0,"rate":18910.28},{"index":1,"rate":18939.95}],)"
         R"("fans":[1920,2340],"uptime":"57m 33s"})",
         {"not its bytes", "at byte 7"}},
        {"blanks between the members",
         R"({"id": 7,"chains":[{"index":0,"rate":18910.28},{"index":1,"rate":18939.95}],)"
         R"("fans":[1920,2340],"uptime":"57m 33s"})",
         {"not its bytes", "at byte 6"}},
        {"no JSON", R"({"id":7,)", {"the payload is not JSON: {\"id\":7,"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = matchesGolden(c.payload, kGolden);
        EXPECT_EQ(static_cast<bool>(result), c.shown.empty()) << result.message();
        for (const auto& text : c.shown) {
            EXPECT_NE(std::string(result.message()).find(text), std::string::npos)
                << "no \"" << text << "\" in: " << result.message();
        }
    }
}

TEST(Golden, ALongListOfDifferencesIsCutShortAndAFailedCollectionShowsItsError) {
    GoldenJson many = GoldenJson::object();
    for (int i = 0; i < 40; ++i) {
        many["m" + std::to_string(i)] = i;
    }
    const auto result = matchesGolden(std::string("{}"), many);
    EXPECT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find("in 40 places:"), std::string::npos);
    EXPECT_NE(std::string(result.message()).find("... and 10 more"), std::string::npos);

    const common::Result<std::string> failed = common::fail("i/o timeout");
    EXPECT_EQ(std::string(matchesGolden(failed, kGolden).message()), "no payload: i/o timeout");
    const common::Result<std::string> collected = kGolden.dump();
    EXPECT_TRUE(matchesGolden(collected, kGolden));
}

TEST(Golden, TheFilesArePrettyPrintedAndReadAsTheirDocument) {
    const auto placeholder = test_support::golden("device/placeholder_payload.json");
    EXPECT_EQ(placeholder["ip"], "0.0.0.0");
    const auto text = test_support::readFile(std::filesystem::path(VETRA_TEST_FIXTURES) / "device" /
                                             "placeholder_payload.json");
    EXPECT_NE(text.find("\n  \"ip\": \"0.0.0.0\",\n"), std::string::npos) << text;
    EXPECT_THROW(test_support::golden("device/no_such_payload.json"), std::runtime_error);
}

}  // namespace
