// Braiins OS answers decoded into the system's records: the recorded answers of real miners,
// the cases the arithmetic has to get right, and the replies that must fail.

#include "device/cgminer/braiins/braiins_decoders.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "unit/device/cgminer/replay.h"

namespace {

using cgminer::Json;
using interfaces::Chain;

// Only the tests of the Recorded fixture read from this directory; the others build their JSON
// inline and run without it.
const std::filesystem::path kBraiins = std::filesystem::path(VETRA_SHARED_FIXTURES) / "braiins";

// Tests that need the recorded files use this fixture. SetUp runs before each of them and decides
// whether a missing directory skips the test or fails it, so the bodies can read files without
// checking first.
class Recorded : public testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::is_directory(kBraiins)) {
            // Skipping in CI would let these tests drop out unnoticed, so a missing directory is a
            // failure there. FAIL() returns from SetUp, so the skip below is reached only outside
            // CI.
            if (std::getenv("CI") != nullptr) {
                FAIL() << kBraiins.string() << " is missing";
            }
            GTEST_SKIP() << kBraiins.string() << " is absent (present in CI)";
        }
    }
    // Takes the bare file name and returns the whole recorded reply, including the outer "data"
    // level that GraphQL answers carry.
    static Json read(const std::string& name) {
        return Json::parse(testing_support::readFile(kBraiins / name));
    }
};

// The recorded board answers did not ask for the power; the driver's query does.
Json withPower(Json answer, double watts) {
    // Indexing a mutable Json creates the members that are missing, so this works although the
    // recording has no "power" object. The answer is taken by value, so only this copy changes.
    answer["data"]["bosminer"]["info"]["workSolver"]["power"]["approxConsumptionW"] = watts;
    // Drops the outer "data" level: chainsOf starts at "bosminer", which is also the top level
    // that boards() builds.
    return answer["data"];
}

// One answer per firmware release, compared board by board in full. The board's power is not in
// the answer: it is the miner's total divided by the number of boards, so 735 W over three boards
// gives 245 W each.
TEST_F(Recorded, HashBoardsOfTwoFirmwareReleases) {
    struct Case {
        const char* file;
        // Power of the whole miner, put into the recorded answer by withPower.
        double watts;
        std::vector<Chain> chains;
    };
    // The fields of a Chain run: index, rate, voltage, frequency, power, hardware errors, board
    // temperature, chip temperature. Rates are the recorded MH/s divided by 1000, and voltages are
    // in hundredths of a volt.
    const Case cases[] = {
        {"bos_24.09-plus_gql_boards.json",
         3572,
         {{0, 74099.684f, 1344.9f, 582.535867f, 3572.0f / 3, 0, 56, 71},
          {1, 82520.21f, 1344.9f, 611.121011f, 3572.0f / 3, 0, 53, 68},
          {2, 74457.706f, 1344.9f, 611.121011f, 3572.0f / 3, 0, 52, 67}}},
        {"bos_22.08-plus_s9_gql_boards.json",
         735,
         {{0, 2966.9504f, 909.7f, 420.170944f, 245, 0, 71, 81},
          {1, 3022.8586f, 909.7f, 420.170944f, 245, 0, 75, 89},
          {2, 2946.8691f, 909.7f, 420.170944f, 245, 0, 66, 80}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(cgminer::braiins::chainsOf(withPower(read(c.file), c.watts)), c.chains);
    }
}

TEST_F(Recorded, MinerApiRepliesOfBraiinsOs) {
    // The decoder returns either a value or an error, and comparing it with a plain value holds
    // only when it has that value, so an error fails the check without a separate test.
    EXPECT_EQ(cgminer::braiins::firmwareVersionOf(read("bos_24.09-plus_version.json")),
              "BOSer boser-buildroot 0.1.0-75912fc7");
    EXPECT_EQ(cgminer::braiins::firmwareVersionOf(read("bos_22.08-plus_s9_version.json")),
              "BOSer boser-openwrt 0.1.0-11012d53");
    // Fans that report 0 rpm stay in the list, so a position in the result still tells which fan
    // it is.
    EXPECT_EQ(cgminer::braiins::fanSpeedsOf(read("bosminer-plus_0.2.0_s9_fans.json")),
              (std::vector<std::int64_t>{5340, 4620, 0, 0}));
    // The profile is itself JSON text: the tuner's status wrapped in an object. The text inside
    // comes from TUNERSTATUS, then TunerChainStatus, then Status.
    EXPECT_EQ(cgminer::braiins::profileOf(read("bosminer-plus_0.2.0_s9_tunerstatus.json")),
              R"({"Braiins":{"ProfileData":"Tuning individual chips"}})");
}

// Builds one board as chainsOf finds it under childSolvers. The error rate is fixed at 2.9, and
// the boards below expect 2: the fraction is cut, not rounded. Temperatures are passed as raw Json
// so that a test can give a short list, an empty one or null.
Json solver(Json hwDetails, double mhs5S, Json temperatures) {
    return {{"hwDetails", std::move(hwDetails)},
            {"realHashrate", {{"mhs5S", mhs5S}}},
            {"temperatures", std::move(temperatures)},
            {"hwErrorMhs15M", 2.9}};
}

// Nests the boards at the path chainsOf reads, with one power figure beside them for the whole
// miner.
Json boards(std::vector<Json> solvers, double watts) {
    return {{"bosminer",
             {{"info",
               {{"workSolver",
                 {{"childSolvers", solvers}, {"power", {{"approxConsumptionW", watts}}}}}}}}}};
}

TEST(BraiinsBoards, ScalesRatesVoltagesAndSharesThePowerAmongTheBoards) {
    const Json temps =
        Json::parse(R"([{"name":"Board","degreesC":40.9},{"name":"Chip","degreesC":60.2}])");
    // The first board is traced as 14000000 / 1000 = 14000 for the rate, 13.456 * 100 = 1345.6 for
    // the voltage and 3300 / 2 = 1650 for the power. Its temperatures 40.9 and 60.2 are cut to 40
    // and 60.
    const Json twoBoards =
        boards({solver({{"voltageV", 13.456}, {"frequencyMhz", 600}}, 14000000, temps),
                solver({{"voltageV", 12.34}}, 0, temps)},
               3300);
    const auto chains = cgminer::braiins::chainsOf(twoBoards);
    ASSERT_EQ(chains.size(), 2u);
    EXPECT_EQ(chains[0], (Chain{0, 14000, 1345.6f, 600, 1650, 2, 40, 60}));
    // This board names no frequency, which reads as 0. Its hashrate of 0 does not take it out of
    // the power split: it still gets half.
    EXPECT_EQ(chains[1], (Chain{1, 0, 1234, 0, 1650, 2, 40, 60}));

    // Three boards of 3300 W: 1100 W each.
    const Json three =
        boards({solver({}, 0, temps), solver({}, 0, temps), solver({}, 0, temps)}, 3300);
    for (const auto& chain : cgminer::braiins::chainsOf(three)) {
        EXPECT_EQ(chain.Consumption, 1100);
    }
}

TEST(BraiinsBoards, AShortTemperatureListReadsZeroForWhatIsMissing) {
    const Json oneTemp = Json::parse(R"([{"name":"Board","degreesC":55}])");
    // Three ways to lack readings: a list with the board's entry alone, an empty list, and null in
    // place of the list. Each board must still appear in the result, with 0 for what it did not
    // report.
    const auto chains = cgminer::braiins::chainsOf(
        boards({solver({}, 0, oneTemp), solver({}, 0, Json::array()), solver({}, 0, nullptr)}, 0));
    ASSERT_EQ(chains.size(), 3u);
    EXPECT_EQ(chains[0].TempBoard, 55);
    EXPECT_EQ(chains[0].TempChip, 0);
    EXPECT_EQ(chains[1].TempBoard, 0);
    EXPECT_EQ(chains[2].TempChip, 0);
    // An answer without the "bosminer" part gives no boards rather than a failure.
    EXPECT_TRUE(cgminer::braiins::chainsOf(Json::object()).empty());
}

// The second argument of networkOf is the address the miner was reached at. A DHCP answer holds no
// address, so that one is filled in and mask, gateway and DNS stay empty. A static answer brings
// its own values, and its DNS servers are joined with commas.
TEST(BraiinsNetwork, DhcpIsToldByItsTypeAndCarriesTheMinersOwnAddress) {
    struct Case {
        const char* name;
        const char* data;
        interfaces::NetworkConfig want;
    };
    const Case cases[] = {
        {"DHCP, void null",
         R"({"bos":{"hostname":"miner-1","network":{"void":null,"__typename":"Dhcp"}}})",
         {"miner-1", true, "10.0.0.9", "", "", ""}},
        {"static",
         R"({"bos":{"hostname":"m","network":{"address":"10.0.0.2","netmask":"255.255.255.0","gateway":"10.0.0.1","dnsServers":["1.1.1.1","8.8.8.8"],"__typename":"StaticIp"}}})",
         {"m", false, "10.0.0.2", "255.255.255.0", "10.0.0.1", "1.1.1.1,8.8.8.8"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cgminer::braiins::networkOf(Json::parse(c.data), "10.0.0.9"), c.want);
    }
}

TEST(BraiinsReads, LogsErrorCodesLightsAndCooling) {
    // Newlines go between the entries, not after each: the trailing newline here comes from the
    // last, empty entry. Ending every entry with one would give "a\nb\n\n".
    EXPECT_EQ(cgminer::braiins::logOf(Json::parse(R"({"bos":{"log":["a","b",""]}})")), "a\nb\n");
    // The codes of all error entries are flattened into one list, in the order the miner gives
    // them.
    EXPECT_EQ(
        cgminer::braiins::errorCodesOf(Json::parse(
            R"({"bos":{"errors":[{"errorCodes":[{"code":"E1"},{"code":"E2"}]},{"errorCodes":[{"code":"E3"}]}]}})")),
        (std::vector<std::string>{"E1", "E2", "E3"}));
    EXPECT_EQ(cgminer::braiins::errorCodesOf(Json::parse(R"({"bos":{"errors":[]}})")),
              std::vector<std::string>{});
    EXPECT_TRUE(cgminer::braiins::faultLightOf(Json::parse(R"({"bos":{"faultLight":true}})")));
    EXPECT_EQ(cgminer::braiins::immersionModeOf(Json::parse(
                  R"({"bosminer":{"config":{"fanControl":{"immersionModeEnabled":true}}}})")),
              true);
    // A null setting counts as off, unlike the next case, where the setting is absent because the
    // miner reports a problem.
    EXPECT_EQ(cgminer::braiins::immersionModeOf(Json::parse(
                  R"({"bosminer":{"config":{"fanControl":{"immersionModeEnabled":null}}}})")),
              false);
    // The miner could not read its configuration: that is no answer, not "off".
    EXPECT_EQ(cgminer::braiins::immersionModeOf(
                  Json::parse(R"({"bosminer":{"config":{"message":"config is locked"}}})")),
              std::unexpected(common::Error{"config is locked"}));
    EXPECT_EQ(
        cgminer::braiins::loginErrorOf(Json::parse(
            R"({"auth":{"login":{"message":"Invalid username or password","__typename":"AuthError"}}})")),
        "Invalid username or password");
}

// Each reply is given to all four decoders, and each decoder has its own expected text for it.
TEST(BraiinsApiReplies, MalformedRepliesFailWithTheirTexts) {
    struct Case {
        const char* reply;
        const char* version;
        const char* fans;
        const char* elapsed;
        const char* profile;
    };
    // The replies fail one level deeper at a time: missing section, empty section, entry of the
    // wrong type, missing field, field of the wrong type. Numbers sent as strings, such as
    // "RPM":"1" or "Elapsed":"9", are refused, not converted.
    const Case cases[] = {
        {"{}", "VERSION not found or empty", "FANS not found", "SUMMARY not found or empty",
         "TUNERSTATUS not found or empty"},
        {R"({"VERSION":[],"FANS":[{"RPM":"1"}],"SUMMARY":[],"TUNERSTATUS":[]})",
         "VERSION not found or empty", "fan not found or empty", "SUMMARY not found or empty",
         "TUNERSTATUS not found or empty"},
        {R"({"VERSION":[7],"FANS":[3],"SUMMARY":[7],"TUNERSTATUS":[7]})",
         "BOSer not found or empty", "fan not found or empty", "elapsed not found or empty",
         "invalid TUNERSTATUS format"},
        {R"({"VERSION":[{"BOSer":1}],"SUMMARY":[{"Elapsed":"9"}],"TUNERSTATUS":[{}]})",
         "BOSer not found or empty", "FANS not found", "elapsed not found or empty",
         "TunerChainStatus not found or empty"},
        {R"({"TUNERSTATUS":[{"TunerChainStatus":[1]}]})", "VERSION not found or empty",
         "FANS not found", "SUMMARY not found or empty", "invalid TunerChainStatus format"},
        {R"({"TUNERSTATUS":[{"TunerChainStatus":[{"Status":3}]}]})", "VERSION not found or empty",
         "FANS not found", "SUMMARY not found or empty", "status field not found or empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        const auto reply = Json::parse(c.reply);
        // error() may be called only on a result that holds an error, so a reply added to the
        // table must fail in all four decoders. Replies that succeed are checked after the loop.
        EXPECT_EQ(cgminer::braiins::firmwareVersionOf(reply).error().message, c.version);
        EXPECT_EQ(cgminer::braiins::fanSpeedsOf(reply).error().message, c.fans);
        EXPECT_EQ(cgminer::braiins::elapsedSecondsOf(reply).error().message, c.elapsed);
        EXPECT_EQ(cgminer::braiins::profileOf(reply).error().message, c.profile);
    }
    EXPECT_EQ(
        cgminer::braiins::elapsedSecondsOf(Json::parse(R"({"SUMMARY":[{"Elapsed":717641}]})")),
        717641);
    // An empty FANS list is a valid answer with no fans, whereas an empty SUMMARY, VERSION or
    // TUNERSTATUS is an error.
    EXPECT_EQ(cgminer::braiins::fanSpeedsOf(Json::parse(R"({"FANS":[]})")),
              std::vector<std::int64_t>{});
}

}  // namespace
