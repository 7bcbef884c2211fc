// The Braiins OS REST answers (25.07 and later) decoded into the system's values: the answers
// recorded from a 25.07 S19 XP, with every expected value read off the recording by hand, then
// the cases the rules have to get right and the answers that must fail.

#include "device/cgminer/braiins/braiins_rest_decoders.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "unit/device/cgminer/replay.h"

namespace {

namespace braiins = cgminer::braiins;
using braiins::Json;

// The directory comes from a macro that the build has to define; without it the test does not
// compile.
const std::filesystem::path kRecordings2507 =
    std::filesystem::path(VETRA_SHARED_FIXTURES) / "braiins";

// Base of the tests that compare against recorded answers. The `RestDecoders` tests further down
// carry their JSON inline and so run without the recordings.
class Recorded2507 : public testing::Test {
  protected:
    void SetUp() override {
        // A path that does not exist and one that is not a directory both count as absent.
        if (!std::filesystem::is_directory(kRecordings2507)) {
            // Only the presence of the variable matters, not its value. FAIL returns from SetUp,
            // so the skip below is not reached, and a fatal failure in SetUp keeps the test body
            // from running. A CI run thus cannot pass by silently skipping these tests, while a
            // developer's machine without the recordings merely skips them.
            if (std::getenv("CI") != nullptr) {
                FAIL() << kRecordings2507.string() << " is missing";
            }
            GTEST_SKIP() << kRecordings2507.string() << " is absent (present in CI)";
        }
    }
    // One of the bos_25.07_rest_*.json answers.
    static Json read(const std::string& name) {
        // `read("miner_stats")` opens bos_25.07_rest_miner_stats.json. The parse keeps its
        // exceptions on, so a damaged recording ends the test with a failure rather than handing a
        // discarded value to the decoders.
        return Json::parse(
            testing_support::readFile(kRecordings2507 / ("bos_25.07_rest_" + name + ".json")));
    }
};

// Unwraps a result that is expected to succeed. After a failure the caller goes on with `T{}`, so
// one failed decoder can bring further mismatches after it; the first reported failure holds the
// decoder's own message.
template <class T>
T valueOf(const common::Result<T>& result) {
    // EXPECT, not ASSERT, because ASSERT returns without a value and this function has to return
    // one. The streamed text is evaluated only when the check fails, so `error()` is not touched
    // on a result that holds a value.
    EXPECT_TRUE(result.has_value()) << result.error().message;
    return result.value_or(T{});
}

TEST_F(Recorded2507, IdentityUptimeAndReleaseOfTheDetails) {
    const auto details = read("miner_details");
    EXPECT_EQ(valueOf(braiins::modelFrom(details)), "Antminer S19 XP");
    EXPECT_EQ(valueOf(braiins::macAddressFrom(details)), "02:ee:da:a9:b6:4a");
    EXPECT_EQ(valueOf(braiins::bosVersionFrom(details)), "2025-08-06-0-3881c51d-25.07-plus");
    // The mining program's uptime (69685 s), not the system's (69725 s).
    EXPECT_EQ(valueOf(braiins::minerUptimeSecondsFrom(details)), 69685);
    // The release is cut from the text that `bosVersionFrom` has just returned, so this follows
    // the whole path from the details answer to a comparable release: "...-25.07-plus" becomes
    // {25, 7}.
    const auto release = braiins::releaseOf(valueOf(braiins::bosVersionFrom(details)));
    // Fatal, because the next lines dereference the optional.
    ASSERT_TRUE(release.has_value());
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments;
    // the same is done wherever a braced value is compared below.
    EXPECT_EQ(*release, (braiins::Release{25, 7}));
    EXPECT_GE(*release, braiins::kFirstRestRelease);
}

TEST_F(Recorded2507, HashBoardsWithTheMinersConsumption) {
    // The consumption comes from a different answer than the boards, so it is decoded first and
    // handed to `boardsFrom`, which shares it out among the boards it finds.
    const double watts = valueOf(braiins::consumptionWattsFrom(read("miner_stats")));
    EXPECT_EQ(watts, 3137);
    const auto read2507 = valueOf(braiins::boardsFrom(read("miner_hw_hashboards"), watts));
    // rate: stats.real_hashrate.last_5s (GH/s); voltage: 12.93826530612245 V * 1000, rounded,
    // / 10; frequency: current_frequency.hertz / 1e6; consumption: 3137 W / 3 boards; board and
    // chip temperature: board_temp and highest_chip_temp, fraction dropped.
    const std::vector<braiins::Board> want = {
        {0, 50137.72942148807f, 1293.8f, 486.704545f, 3137.0f / 3, 0, 55, 70, 110},
        {1, 47859.278339866236f, 1293.8f, 461.931818f, 3137.0f / 3, 0, 52, 67, 110},
        {2, 50362.690141466795f, 1293.8f, 500.0f, 3137.0f / 3, 0, 54, 69, 110},
    };
    // EXPECT_EQ adds no tolerance of its own, so the expected members are spelled as float
    // expressions such as `3137.0f / 3`, which round the way a float member does; a shortened
    // decimal would not match.
    EXPECT_EQ(read2507.boards, want);
    EXPECT_TRUE(read2507.warnings.empty());
    // Each of the 110 chips: the board's rate / 110, fraction dropped (455.79, 435.08, 457.84),
    // and the board's highest chip temperature.
    EXPECT_EQ(
        braiins::chipRatesFrom(read2507.boards),
        (braiins::ChipRows{std::vector<std::int64_t>(110, 455), std::vector<std::int64_t>(110, 435),
                           std::vector<std::int64_t>(110, 457)}));
    // Temperatures are repeated for each chip, not divided as the rates are: board 0 gives 110
    // times 70.
    EXPECT_EQ(
        braiins::chipTemperaturesFrom(read2507.boards),
        (braiins::ChipRows{std::vector<std::int64_t>(110, 70), std::vector<std::int64_t>(110, 67),
                           std::vector<std::int64_t>(110, 69)}));
}

TEST_F(Recorded2507, FansCoolingNetworkErrorsLightAndTuner) {
    const auto fans = valueOf(braiins::fansFrom(read("cooling_state")));
    EXPECT_EQ(fans.rpms, (std::vector<std::int64_t>{5904, 5874, 5874, 5904}));
    EXPECT_TRUE(fans.warnings.empty());
    // No `temperature` (cooling mode) member in the recorded configuration: air cooled.
    EXPECT_EQ(valueOf(braiins::liquidCoolingFrom(read("configuration_miner"))), false);
    // The second argument is a fallback address. The recording has an address of its own, so the
    // fallback must not appear in the result.
    EXPECT_EQ(valueOf(braiins::networkFrom(read("network"), "10.0.0.9")),
              (braiins::Network{"Antminer", true, "10.107.0.125", "255.255.255.0", "10.107.0.1",
                                "127.0.0.1"}));
    // Eight errors, none with an error code.
    EXPECT_EQ(valueOf(braiins::errorCodesFrom(read("miner_errors"))), std::vector<std::string>{});
    // This answer is a bare JSON boolean, not an object with a member.
    EXPECT_EQ(valueOf(braiins::locateFrom(read("actions_locate"))), false);
    // overall_tuner_state 2 (stable), power target mode at 3031 W.
    EXPECT_EQ(valueOf(braiins::profileFrom(read("performance_tuner_state"))),
              R"({"Braiins":{"ProfileData":"Stable, power target 3031 W"}})");
}

TEST_F(Recorded2507, PoolsOfTheRecordedGroup) {
    const auto pools = read("pools");
    const auto read2507 = valueOf(braiins::poolsFrom(pools));
    // In order: accepted shares, a fixed-looking zero text, the pool's running number, rejected
    // shares, another zero text, the last difficulty as text with six decimals, status, host, full
    // URL and user. The host is the URL without scheme and port.
    const std::vector<braiins::Pool> want = {
        {10460, "0.000000", 0, 18, "0.000000", "262144.000000", "Alive", "example.pool.com",
         "stratum+tcp://example.pool.com:3333", "asic_rs.test"},
        {4, "0.000000", 1, 0, "0.000000", "262144.000000", "Alive", "example.pool2.com",
         "stratum+tcp://example.pool2.com:3333", "asic_rs.test"},
    };
    EXPECT_EQ(read2507.pools, want);
    EXPECT_EQ(braiins::firstGroupNameFrom(pools), "group0");
}

TEST(RestDecoders, ReleaseOfAVersionText) {
    struct Case {
        const char* version;
        // Empty when the text holds no release.
        std::optional<braiins::Release> release;
    };
    // The release is two digits, a dot and two digits, alone or as a dash-separated part of a
    // longer text. A numeric third part is accepted and dropped, so 25.05.1 gives {25, 5}, while
    // 25.07.x is refused. The one-digit month in 25.7 is refused too, and neither a date alone nor
    // the dotted 0.1.0 of a build name passes for a release.
    const Case cases[] = {
        {"2025-08-06-0-3881c51d-25.07-plus", braiins::Release{25, 7}},
        {"2025-06-25-0-45f356ea-25.05.1-plus", braiins::Release{25, 5}},
        {"2024-10-17-0-75912fc7-24.09-plus", braiins::Release{24, 9}},
        {"2022-09-13-0-11012d53-22.08-plus", braiins::Release{22, 8}},
        {"26.04", braiins::Release{26, 4}},
        {"boser-buildroot 0.1.0-75912fc7", std::nullopt},
        {"2025-08-06", std::nullopt},
        {"25.7", std::nullopt},
        {"25.07.x", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(braiins::releaseOf(c.version), c.release);
    }
    // Together with the recorded 25.07, which has to be at or above the limit, these two bounds
    // pin the first REST release above 25.5 and no later than 25.7. They also show that the year
    // is compared before the month: {26, 1} is the later one although its month is smaller.
    EXPECT_LT((braiins::Release{25, 5}), braiins::kFirstRestRelease);
    EXPECT_LT(braiins::kFirstRestRelease, (braiins::Release{26, 1}));
    // The version lies four members deep in the GraphQL answer.
    EXPECT_EQ(braiins::graphqlVersionOf(Json::parse(
                  R"({"bos":{"info":{"version":{"full":"2024-10-17-0-75912fc7-24.09-plus"}}}})")),
              "2024-10-17-0-75912fc7-24.09-plus");
    // A null on the way down gives an empty text, which `releaseOf` in turn reads as no release.
    EXPECT_EQ(braiins::graphqlVersionOf(Json::parse(R"({"bos":null})")), "");
}

TEST(RestDecoders, LoginAnswersAndRefusals) {
    // The decoder only quotes the URL in its error texts; no request is made here.
    constexpr auto kUrl = "http://10.0.0.9/api/v1/auth/login";
    struct Case {
        const char* name;
        long status;
        const char* body;
        std::optional<std::string> token;
        // True for a token and for a 401 or 403 whose body is JSON, even a bare `{}`. A 401 with
        // an HTML body stays false, since any web server may send one, and so does a 200 without a
        // token.
        bool restAnswered;
        std::string error;
    };
    // The error text is the answer's own words where it has some: the JSON `message`, or the first
    // line of a plain-text body. Otherwise it is built from the URL and the status, as for the
    // HTML pages and the empty object.
    const Case cases[] = {
        {"a token", 200, R"({"token":"f00d","timeout_s":3600})", "f00d", true, ""},
        {"no token", 200, R"({"timeout_s":3600})", std::nullopt, false,
         R"(Post "http://10.0.0.9/api/v1/auth/login": the login answer holds no token)"},
        {"refused, in words", 401, R"({"message":"Invalid username or password"})", std::nullopt,
         true, "Invalid username or password"},
        {"refused, without words", 403, "{}", std::nullopt, true,
         R"(Post "http://10.0.0.9/api/v1/auth/login": status 403)"},
        {"no such page (before 25.07)", 404, "<html><title>404</title></html>", std::nullopt, false,
         R"(Post "http://10.0.0.9/api/v1/auth/login": status 404)"},
        {"another web server's challenge", 401, "<html>401 Unauthorized</html>", std::nullopt,
         false, R"(Post "http://10.0.0.9/api/v1/auth/login": status 401)"},
        {"a plain-text failure", 500, "bosminer is not running\ntrace...", std::nullopt, false,
         "bosminer is not running"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With exceptions turned off, a body that is not JSON gives a discarded value instead of
        // throwing.
        const auto decoded = Json::parse(c.body, nullptr, false);
        // A null pointer tells the decoder that the body was not JSON. The raw body is passed as
        // well, because a plain-text failure is quoted from it.
        const auto answer = braiins::loginAnswerFrom(
            c.status, decoded.is_discarded() ? nullptr : &decoded, c.body, kUrl);
        EXPECT_EQ(answer.token, c.token);
        EXPECT_EQ(answer.restAnswered, c.restAnswered);
        EXPECT_EQ(answer.error, c.error);
    }
}

TEST(RestDecoders, TheFirmwaresWordsForARefusal) {
    struct Case {
        const char* body;
        std::string words;
    };
    // The words come from a JSON object's `message` or from a JSON body that is itself a string.
    // JSON without either gives nothing rather than its raw text. A body that is not JSON gives
    // its first line, trimmed of the leading blanks and the carriage return, unless it is markup.
    const Case cases[] = {
        {R"({"message":"BOSminer is not running"})", "BOSminer is not running"},
        {R"("pool URL is invalid")", "pool URL is invalid"},
        {R"({"code":7})", ""},
        {"  bosminer is not running\r\nmore", "bosminer is not running"},
        {"<!DOCTYPE html><html>500</html>", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto decoded = Json::parse(c.body, nullptr, false);
        EXPECT_EQ(braiins::refusalText(decoded.is_discarded() ? nullptr : &decoded, c.body),
                  c.words);
    }
}

TEST(RestDecoders, BoardsLeaveOutWhatIsNoBoard) {
    // Three entries: a board with few members, a number in place of a board, and a board whose
    // values cannot be used.
    const auto answer = Json::parse(R"({"hashboards":[
        {"current_voltage":{"volt":13.456},"stats":{"real_hashrate":{"last_5s":{"gigahash_per_second":14000}},
         "error_hashrate":{"megahash_per_second":3.9}},"chips_count":2},
        7,
        {"board_temp":{"degree_c":"hot"},"chips_count":1e18}]})");
    // The error rate of 3.9 MH/s loses its fraction and reads 3. Members missing from an entry
    // read 0 and do not fail the answer.
    const auto read = valueOf(braiins::boardsFrom(answer, 100));
    // 13.456 V gives 1345.6; the 100 W are shared by the two boards; a text temperature reads 0.
    const std::vector<braiins::Board> want = {{0, 14000, 1345.6f, 0, 50, 3, 0, 0, 2},
                                              {1, 0, 0, 0, 50, 0, 0, 0, 0}};
    // Boards are numbered by what is kept: the third entry becomes board 1 because the number
    // before it is left out. The warnings below count positions in the answer instead, so they
    // call that same entry hashboard 2.
    EXPECT_EQ(read.boards, want);
    // A chip count no board has would size the chip rows: it is not believed.
    EXPECT_EQ(read.warnings, (std::vector<std::string>{
                                 "hashboard 1 is not an object; left out",
                                 "hashboard 2 reports 1000000000000000000 chips; left at 0"}));
    // The board without a chip count has no chip row.
    EXPECT_EQ(braiins::chipRatesFrom(read.boards), (braiins::ChipRows{{7000, 7000}}));

    // One unusable entry costs a warning, but an answer without a `hashboards` list fails as a
    // whole, with the same message whether the list is missing, is an object, or the root itself
    // is no object.
    for (const auto* broken : {R"({})", R"({"hashboards":{}})", "[]", "null"}) {
        SCOPED_TRACE(broken);
        const auto failed = braiins::boardsFrom(Json::parse(broken), 100);
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error().message, "hashboards not found");
    }
}

TEST(RestDecoders, FansCoolingLightAndErrorCodes) {
    const auto fans = valueOf(braiins::fansFrom(
        Json::parse(R"({"fans":[{"rpm":1200.9},{"position":1},{"rpm":"7"},{"rpm":0}]})")));
    // 1200.9 loses its fraction. A reading of 0 is kept, since it is a value, while a missing or
    // textual rpm is left out with a warning. The kept fans close up, so the fourth entry ends at
    // index 1.
    EXPECT_EQ(fans.rpms, (std::vector<std::int64_t>{1200, 0}));
    EXPECT_EQ(fans.warnings, (std::vector<std::string>{"fan 1 has no rpm; left out",
                                                       "fan 2 has no rpm; left out"}));
    // A null list is a failure, not a miner without fans.
    EXPECT_FALSE(braiins::fansFrom(Json::parse(R"({"fans":null})")).has_value());

    struct Cooling {
        const char* configuration;
        bool liquid;
    };
    // The name of the member under `temperature` decides, not its contents: an empty `immersion`
    // object is enough. `auto`, a null and a missing `temperature` all read as not liquid cooled.
    for (const auto& c : {Cooling{R"({"temperature":{"immersion":{}}})", true},
                          Cooling{R"({"temperature":{"hydro":{"target_temperature":{}}}})", true},
                          Cooling{R"({"temperature":{"auto":{}}})", false},
                          Cooling{R"({"temperature":null})", false}, Cooling{"{}", false}}) {
        SCOPED_TRACE(c.configuration);
        EXPECT_EQ(valueOf(braiins::liquidCoolingFrom(Json::parse(c.configuration))), c.liquid);
    }
    // A configuration that is not an object fails, so it cannot be taken for an air-cooled miner.
    EXPECT_FALSE(braiins::liquidCoolingFrom(Json::parse("[]")).has_value());

    EXPECT_EQ(valueOf(braiins::locateFrom(Json(true))), true);
    // Text is not converted to a boolean, even where its meaning seems plain.
    const auto notBoolean = braiins::locateFrom(Json("on"));
    ASSERT_FALSE(notBoolean.has_value());
    EXPECT_EQ(notBoolean.error().message, "actions/locate: the answer is not true or false");

    // Codes are collected across the errors in their order, from objects with a `code` and from
    // plain strings. The number 5 is passed over, and an error without `error_codes` adds nothing,
    // without failing the rest.
    EXPECT_EQ(valueOf(braiins::errorCodesFrom(Json::parse(R"({"errors":[
        {"error_codes":[{"code":"E101","reason":"r","hint":"h"},{"code":"E102"}]},
        {"error_codes":["E7", 5]}, {"message":"no codes"}]})"))),
              (std::vector<std::string>{"E101", "E102", "E7"}));
    // An empty result means errors without codes; a missing list has to stay distinguishable from
    // that, so it fails.
    const auto noList = braiins::errorCodesFrom(Json::parse("{}"));
    ASSERT_FALSE(noList.has_value());
    EXPECT_EQ(noList.error().message, "errors not found");
}

TEST(RestDecoders, PoolStatusHostAndPriorityOverGroups) {
    // The pools' numbers run on across the groups, and what is left out uses none up: the pool in
    // group `c` gets 2 although a group without pools and a stray 3 come before it. Alive needs
    // both flags; a pool that is not enabled reads Disabled even when `alive` is true. The host
    // also loses a path after the port, and missing `stats` read as zeros.
    const auto read = valueOf(braiins::poolsFrom(Json::parse(R"([
        {"name":"a","pools":[{"url":"stratum+tcp://one.example:3333/x","user":"w1","enabled":true,"alive":false},
                             {"url":"two.example:3334","user":"w2","enabled":false,"alive":true}]},
        {"name":"b"},
        {"name":"c","pools":[3,{"url":"stratum2+tcp://three.example","user":"w3","enabled":true,"alive":true,
                                "stats":{"accepted_shares":5,"rejected_shares":1,"last_difficulty":65536.5}}]}])")));
    const std::vector<braiins::Pool> want = {
        {0, "0.000000", 0, 0, "0.000000", "0.000000", "Dead", "one.example",
         "stratum+tcp://one.example:3333/x", "w1"},
        {0, "0.000000", 1, 0, "0.000000", "0.000000", "Disabled", "two.example", "two.example:3334",
         "w2"},
        {5, "0.000000", 2, 1, "0.000000", "65536.500000", "Alive", "three.example",
         "stratum2+tcp://three.example", "w3"},
    };
    EXPECT_EQ(read.pools, want);
    // Both faults are only warnings, and the pools around them are kept. Groups are counted from 0
    // by their position in the answer.
    EXPECT_EQ(read.warnings,
              (std::vector<std::string>{"pool group 1 has no pools list",
                                        "a pool of group 2 is not an object; left out"}));
    EXPECT_FALSE(braiins::poolsFrom(Json::parse("{}")).has_value());
    // No groups gives an empty name, not an error.
    EXPECT_EQ(braiins::firstGroupNameFrom(Json::parse("[]")), "");
}

TEST(RestDecoders, StaticNetworkAndTheMinersOwnAddress) {
    // Protocol 2 reads as not DHCP, 1 as DHCP. Several DNS servers are joined by commas without
    // blanks.
    EXPECT_EQ(valueOf(braiins::networkFrom(Json::parse(R"({"hostname":"rig7","protocol":2,
                  "networks":[{"address":"10.1.1.7","netmask":"255.255.0.0"}],
                  "default_gateway":"10.1.0.1","dns_servers":["1.1.1.1","8.8.8.8"]})"),
                                           "10.0.0.9")),
              (braiins::Network{"rig7", false, "10.1.1.7", "255.255.0.0", "10.1.0.1",
                                "1.1.1.1,8.8.8.8"}));
    // Without an address of its own the miner is where the agent reaches it.
    EXPECT_EQ(
        valueOf(braiins::networkFrom(Json::parse(R"({"protocol":1,"networks":[]})"), "10.0.0.9")),
        (braiins::Network{"", true, "10.0.0.9", "", "", ""}));
    EXPECT_FALSE(braiins::networkFrom(Json::parse("[]"), "10.0.0.9").has_value());
}

TEST(RestDecoders, TheTunersStateAndTarget) {
    struct Case {
        const char* answer;
        std::string profileData;
    };
    // The target follows the state after a comma and is left out when the answer has no
    // `mode_state`. Numbers are written without padding zeros, as in 120.5 and 2400. A state
    // without a known name keeps its number, so 9 gives "Tuner state 9".
    const Case cases[] = {
        {R"({"overall_tuner_state":3,"mode_state":{"hashratetargetmodestate":{"current_target":{"terahash_per_second":120.5}}}})",
         "Tuning, hashrate target 120.5 TH/s"},
        {R"({"overall_tuner_state":1})", "Disabled"},
        {R"({"overall_tuner_state":5,"mode_state":{"powertargetmodestate":{"current_target":{"watt":2400}}}})",
         "Continuous tuning, power target 2400 W"},
        {R"({"overall_tuner_state":9})", "Tuner state 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // The profile is compared as text, so member order and the absence of blanks count as
        // well.
        EXPECT_EQ(valueOf(braiins::profileFrom(Json::parse(c.answer))),
                  R"({"Braiins":{"ProfileData":")" + c.profileData + R"("}})");
    }
    // The state is required: a `mode_state` alone is not enough for a profile.
    const auto missing = braiins::profileFrom(Json::parse(R"({"mode_state":{}})"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message, "overall_tuner_state not found");
}

TEST(RestDecoders, RequestedPoolsAndTheBodiesOfTheWrites) {
    struct Case {
        const char* config;
        std::string error;  // empty: accepted
    };
    // Two levels of refusal: `pools` must be a list with at least one entry, and each entry an
    // object whose `url`, `user` and `pass` are all text. The missing and the numeric `pass` show
    // that neither is replaced by a default.
    const Case cases[] = {
        {R"({"pools":[{"url":"stratum+tcp://a:1","user":"w","pass":"p"}]})", ""},
        {R"({"pools":[]})", "invalid or missing pools configuration"},
        {R"({"pools":{}})", "invalid or missing pools configuration"},
        {R"({})", "invalid or missing pools configuration"},
        {R"({"pools":[{"url":"stratum+tcp://a:1","user":"w"}]})",
         "invalid pool configuration format"},
        {R"({"pools":[{"url":"stratum+tcp://a:1","user":"w","pass":1}]})",
         "invalid pool configuration format"},
        {R"({"pools":["stratum+tcp://a:1"]})", "invalid pool configuration format"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        const auto wanted = braiins::requestedPoolsFrom(Json::parse(c.config));
        // `error()` may only be read on a failed result, so an accepted configuration is mapped to
        // the empty text of its case.
        EXPECT_EQ(wanted ? std::string() : wanted.error().message, c.error);
    }
    // In order: URL, user, password.
    const std::vector<braiins::NewPool> pools = {{"stratum+tcp://a:1", "w1", "p1"},
                                                 {"stratum+tcp://b:2", "w2", "p2"}};
    EXPECT_EQ(braiins::requestedPoolsFrom(Json::parse(R"({"pools":[
                  {"url":"stratum+tcp://a:1","user":"w1","pass":"p1"},
                  {"url":"stratum+tcp://b:2","user":"w2","pass":"p2"}]})")),
              pools);
    // The dump lists members alphabetically, so the expected text does too. The pools all go into
    // one group with quota 1 under the given name and keep their order. What the request calls
    // `pass` is sent as `password`.
    EXPECT_EQ(braiins::poolGroupsBody("group0", pools).dump(),
              R"([{"load_balance_strategy":{"quota":{"value":1}},"name":"group0","pools":[)"
              R"({"password":"p1","url":"stratum+tcp://a:1","user":"w1"},)"
              R"({"password":"p2","url":"stratum+tcp://b:2","user":"w2"}]}])");
    // The member read is `new`. Missing, not text, or a configuration that is null all end in the
    // same error.
    for (const auto* config : {R"({})", R"({"new":5})", "null"}) {
        EXPECT_EQ(braiins::requestedPasswordFrom(Json::parse(config)),
                  std::unexpected(common::Error{"newPassword not found in config"}));
    }
    EXPECT_EQ(braiins::requestedPasswordFrom(Json::parse(R"({"new":"n3w"})")), "n3w");
    EXPECT_EQ(braiins::powerTargetBody(3100).dump(), R"({"watt":3100})");
    EXPECT_EQ(braiins::passwordBody("s3cret").dump(), R"({"password":"s3cret"})");
    // The login names its user `username`, whereas a pool's is `user`.
    EXPECT_EQ(braiins::loginBody("root", "s3cret").dump(),
              R"({"password":"s3cret","username":"root"})");
}

TEST(RestDecoders, IdentityMembersThatAreMissingFail) {
    // Without a `miner_model` the model falls back to `name`.
    const auto empty = Json::parse(R"({"miner_identity":{"name":"Antminer S19"}})");
    EXPECT_EQ(valueOf(braiins::modelFrom(empty)), "Antminer S19");
    struct Case {
        common::Result<std::string> result;
        std::string error;
    };
    // An empty model counts as missing, just as a number where text is expected does. There is no
    // `name` here, so the fallback has nothing to give either.
    const auto nothing = Json::parse(R"({"miner_identity":{"miner_model":""},"mac_address":5})");
    const Case cases[] = {
        {braiins::modelFrom(nothing), "miner_identity.miner_model not found"},
        {braiins::macAddressFrom(nothing), "mac_address not found"},
        {braiins::bosVersionFrom(nothing), "bos_version.current not found"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.result.has_value());
        EXPECT_EQ(c.result.error().message, c.error);
    }
    // Unlike a board's missing members, which read 0, a missing uptime or consumption is an error,
    // and the message gives the dotted path of the member.
    EXPECT_EQ(braiins::minerUptimeSecondsFrom(nothing).error().message,
              "bosminer_uptime_s not found");
    EXPECT_EQ(braiins::consumptionWattsFrom(nothing).error().message,
              "power_stats.approximated_consumption not found");
}

}  // namespace
