// The VNish readings over the recorded replies of a VNish 1.3.5 miner, and over small answers
// that show each rule the recordings do not reach.

#include "device/cgminer/vnish/vnish_decoders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using cgminer::Json;
using interfaces::Chain;
using interfaces::ChipTable;
using interfaces::NetworkConfig;
using interfaces::Pool;
namespace vnish = cgminer::vnish;

// A recording that can't be opened doesn't stop here: the stream copies nothing, the text stays
// empty, and Json::parse throws on it, so the calling test fails with a parse exception instead of
// comparing against an empty answer.
Json recorded(const std::string& name) {
    const auto path = std::filesystem::path(VETRA_SHARED_FIXTURES) / "vnish" / name;
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return Json::parse(text.str());
}

// Wrapped in std::unexpected, this is compared with a whole result, so a test passes only when the
// reading fails and its text matches to the letter. Rewording a message in the decoders means
// changing it here too.
common::Error error(std::string text) {
    return {std::move(text)};
}

TEST(VnishRecordedReplies, InfoGivesModelVersionMacAndUptime) {
    const auto info = recorded("s21pro_vnish-1.3.5_info.json");
    EXPECT_EQ(vnish::deviceTypeFrom(info), "Antminer S21 Pro");
    EXPECT_EQ(vnish::firmwareVersionFrom(info), "1.3.5");
    EXPECT_EQ(vnish::macAddressFrom(info), "02:BF:73:EB:42:FB");
    // "1:07": one hour and seven minutes since boot, where the status page's 3902 s is only
    // the time in the current (auto-tuning) state.
    EXPECT_EQ(vnish::uptimeSecondsFrom(info), 4020);
}

TEST(VnishRecordedReplies, SummaryGivesBoardsFansPoolsCoolingAndState) {
    const auto summary = recorded("s21pro_vnish-1.3.5_summary_trimmed.json");
    // The last two numbers of a chain are the board and chip temperatures, each the middle of a
    // recorded range cut to a whole degree: for chain 1 the board range 32 to 51 gives 41.5, so
    // 41, and the chip range 47 to 66 gives 56.5, so 56.
    EXPECT_EQ(vnish::chainsFrom(summary),
              (std::vector<Chain>{{1, 50811.684f, 13064, 423.6f, 697, 49, 41, 56},
                                  {2, 54838.832f, 13064, 452.07693f, 744, 13, 42, 57},
                                  {3, 48878.656f, 13064, 394.96924f, 650, 1, 38, 53}}));
    // The fourth entry is the text "… 1 more", not a fan: the three real fans stay.
    EXPECT_EQ(vnish::fansFrom(summary), (std::vector<std::int64_t>{2820, 2790, 2760}));
    // Comparing with a plain false also demands a value: a reading that failed is not equal to
    // false, so a missing cooling mode can't slip through as "not immersion".
    EXPECT_EQ(vnish::immersionCoolingFrom(summary), false);
    EXPECT_EQ(vnish::miningFrom(summary), true);  // auto-tuning hashes
    // The id of a pool becomes its priority, here the third member, and its one address fills both
    // URL members. The accepted difficulty is text with six decimals, while the pool's own
    // difficulty keeps the miner's short form, such as 1.05M.
    EXPECT_EQ(
        vnish::poolsFrom(summary),
        (std::vector<Pool>{{269, "131072000.000000", 0, 1, "0.000000", "1.05M", "active",
                            "btc.global.luxor.tech:700", "btc.global.luxor.tech:700", "*****"},
                           {98, "2473984.000000", 1, 0, "0.000000", "32.8K", "working", "DevFee",
                            "DevFee", "*****"}}));
}

TEST(VnishRecordedReplies, StatusGivesTheLocateLed) {
    EXPECT_EQ(vnish::locateLedFrom(recorded("s21pro_vnish-1.3.5_status.json")), false);
}

// Two failures are kept apart. An uptime that isn't text, even the number 4020, is "not found";
// text that doesn't fit the known forms is "not understood" and is quoted in the message. Minutes
// must stay below an hour, so 1:75 is refused rather than carried over to 2:15. Days add to either
// form: "3 days,  4:05" is 259200 + 14400 + 300 = 273900 seconds.
TEST(VnishUptime, FirmwareUptimeTexts) {
    const struct {
        Json uptime;
        common::Result<std::int64_t> want;
    } cases[] = {
        {"1:07", 4020},
        {" 0:59", 3540},
        {"12 min", 720},
        {"0 min", 0},
        {"1 day, 0 min", 86400},
        {"3 days,  4:05", 3 * 86400 + 4 * 3600 + 5 * 60},
        {"2 days", 2 * 86400},
        {"1:75", std::unexpected(error("uptime not understood: 1:75"))},
        {"soon", std::unexpected(error("uptime not understood: soon"))},
        {"", std::unexpected(error("uptime not understood: "))},
        {4020, std::unexpected(error("uptime not found"))},
        {nullptr, std::unexpected(error("uptime not found"))},
    };
    for (const auto& c : cases) {
        // The nested braces build objects, not arrays, because nlohmann reads a list of pairs that
        // each start with a string as an object. The result is {"system": {"uptime": ...}}.
        const Json info{{"system", {{"uptime", c.uptime}}}};
        EXPECT_EQ(vnish::uptimeSecondsFrom(info), c.want) << c.uptime;
    }
}

TEST(VnishChains, MissingMembersFallBackAsTheFirmwareOlderLinesNeed) {
    // The first chain has no board range of its own and takes the miner's: (30 + 41) / 2 gives 35.
    // It also shows power_usage standing in for power_consumption, and 7.9 errors cut to 7. A
    // range end that is missing or not a number counts as 0, so a chip minimum of 60 alone reads
    // 30, and the second chain's board reads (20 + 0) / 2 = 10. The text entry is dropped without
    // failing the list.
    const auto summary = Json::parse(R"({"miner": {
        "pcb_temp": {"min": 30, "max": 41},
        "chains": [
            {"hashrate_rt": 1000.5, "voltage": 1300, "frequency": 500, "power_usage": 800,
             "hw_errors": 7.9, "chip_temp": {"min": 60}},
            "not a chain",
            {"id": 5, "power_consumption": 900, "pcb_temp": {"min": 20, "max": "x"}}
        ]}})");
    EXPECT_EQ(
        vnish::chainsFrom(summary),
        (std::vector<Chain>{{0, 1000.5f, 1300, 500, 800, 7, 35, 30}, {5, 0, 0, 0, 900, 0, 10, 0}}));

    // With neither a chain range nor a miner-wide one to fall back on, the temperatures read 0 and
    // the chain is still reported.
    const auto noBoardTemperature = Json::parse(R"({"miner": {"chains": [{"id": 1}]}})");
    EXPECT_EQ(vnish::chainsFrom(noBoardTemperature),
              (std::vector<Chain>{{1, 0, 0, 0, 0, 0, 0, 0}}));
}

// The readings walk down from the miner object and stop at the first absent step, so the text
// tells how deep they got: a null miner counts as absent, and an empty one fails at the next
// member.
TEST(VnishSummary, MissingObjectsNameWhatIsMissing) {
    const Json noMiner = Json::parse(R"({"miner": null})");
    const Json emptyMiner = Json::parse(R"({"miner": {}})");
    EXPECT_EQ(vnish::chainsFrom(noMiner), std::unexpected(error("miner info not found")));
    EXPECT_EQ(vnish::chainsFrom(emptyMiner), std::unexpected(error("chains not found")));
    EXPECT_EQ(vnish::fansFrom(emptyMiner), std::unexpected(error("cooling not found")));
    EXPECT_EQ(vnish::fansFrom(Json::parse(R"({"miner": {"cooling": {}}})")),
              std::unexpected(error("fans not found")));
    EXPECT_EQ(vnish::poolsFrom(emptyMiner), std::unexpected(error("pools not found")));
    EXPECT_EQ(vnish::miningFrom(emptyMiner), std::unexpected(error("miner_status not found")));
    EXPECT_EQ(vnish::miningFrom(Json::parse(R"({"miner": {"miner_status": {}}})")),
              std::unexpected(error("miner_state not found")));
    EXPECT_EQ(vnish::immersionCoolingFrom(Json::parse(R"({"miner": {"cooling": {}}})")),
              std::unexpected(error("cooling mode not found")));
}

// States and modes are matched as whole words with their case: "Mining" and "immers" don't count.
// A state outside the two hashing ones is a plain false, not an error; only an absent state fails.
TEST(VnishSummary, MiningStatesAndCoolingModes) {
    const struct {
        const char* state;
        bool mining;
    } states[] = {{"mining", true},    {"auto-tuning", true}, {"stopped", false},
                  {"starting", false}, {"failure", false},    {"Mining", false}};
    for (const auto& c : states) {
        const Json summary{{"miner", {{"miner_status", {{"miner_state", c.state}}}}}};
        EXPECT_EQ(vnish::miningFrom(summary), c.mining) << c.state;
    }
    for (const auto* mode : {"immersion", "auto", "manual", "immers"}) {
        // The mode is turned into a std::string before the comparison, since == between two C
        // strings would compare their addresses instead of their letters.
        const Json summary{{"miner", {{"cooling", {{"settings", {{"mode", {{"name", mode}}}}}}}}}};
        EXPECT_EQ(vnish::immersionCoolingFrom(summary), std::string(mode) == "immersion") << mode;
    }
}

TEST(VnishPools, ABadEntryIsLeftOutAndTheOthersKept) {
    // The pool with id 1 lacks "diff" and is left out, as is the text entry. The survivors keep
    // their own ids, 0 and 2, as priorities and are not renumbered. The count 10.9 is cut to 10,
    // "diffa" 1024 becomes "1024.000000", and "ls_diff" has no influence: the rejected difficulty
    // stays at zero.
    const auto summary = Json::parse(R"({"miner": {"pools": [
        {"id": 0, "url": "stratum+tcp://a:3333", "user": "w1", "status": "active", "diff": "1K",
         "accepted": 10.9, "rejected": 2, "diffa": 1024, "ls_diff": 4096},
        {"id": 1, "url": "stratum+tcp://b:3333", "user": "w1", "status": "working",
         "accepted": 1, "rejected": 0, "diffa": 1},
        "… 1 more",
        {"id": 2, "url": "stratum+tcp://c:3333", "user": "w1", "status": "offline", "diff": "0",
         "accepted": 0, "rejected": 0, "diffa": 0}
    ]}})");
    EXPECT_EQ(vnish::poolsFrom(summary),
              (std::vector<Pool>{{10, "1024.000000", 0, 2, "0.000000", "1K", "active",
                                  "stratum+tcp://a:3333", "stratum+tcp://a:3333", "w1"},
                                 {0, "0.000000", 2, 0, "0.000000", "0", "offline",
                                  "stratum+tcp://c:3333", "stratum+tcp://c:3333", "w1"}}));
}

TEST(VnishChips, RatesAndTemperaturesPerChain) {
    // The length of a row follows the chips listed, not chips_per_chain: chain 2 gives two entries
    // although the answer says 4. A chain with no chips keeps an empty row, so rows stay in step
    // with the chains. Fractions are cut, 270.9 to 270 and 70.6 to 70, and a rate that is absent
    // or text reads 0.
    const auto chips = Json::parse(R"({"chains": [
        {"id": 1, "chips": [
            {"hashrate": 270.9, "sensor": null},
            {"hashrate": 268, "sensor": {"status": "ready", "chip_temp": 60}},
            {"sensor": {"status": "error"}},
            {"hashrate": "fast", "sensor": {"chip_temp": 70.6}}]},
        {"id": 2, "chips": [{"hashrate": 1}, {"hashrate": 2}]},
        {"id": 3, "chips": []}
    ], "chips_per_chain": 4})");
    EXPECT_EQ(vnish::chipRatesFrom(chips), (ChipTable{{270, 268, 0, 0}, {1, 2}, {}}));
    // Missing, 60, missing, 70: the first takes the first known value, the third the nearest
    // earlier one; a chain without any value reads zeros.
    EXPECT_EQ(vnish::chipTemperaturesFrom(chips), (ChipTable{{60, 60, 60, 70}, {0, 0}, {}}));
}

TEST(VnishChips, BrokenListsFailWithTheirTexts) {
    // The same answer is given to both readings because their texts differ: the rates carry a
    // prefix and tell a chain that isn't an object from one without chips, while the temperatures
    // report "chips not found" for both.
    const struct {
        const char* answer;
        common::Error rates;
        common::Error temperatures;
    } cases[] = {
        {R"({})", error("vnishGetChips error: chains not found"), error("chains not found")},
        {R"({"chains": [5]})", error("vnishGetChips error: chain item is not a map"),
         error("chips not found")},
        {R"({"chains": [{"id": 1}]})", error("vnishGetChips error: chips not found"),
         error("chips not found")},
    };
    for (const auto& c : cases) {
        const auto chips = Json::parse(c.answer);
        EXPECT_EQ(vnish::chipRatesFrom(chips), std::unexpected(c.rates)) << c.answer;
        EXPECT_EQ(vnish::chipTemperaturesFrom(chips), std::unexpected(c.temperatures)) << c.answer;
    }
    // A chip that is not an object has no rate to read, but also just no temperature.
    const auto odd = Json::parse(R"({"chains": [{"chips": [7, {"sensor": {"chip_temp": 50}}]}]})");
    // One odd chip fails the whole rate table, whereas below it only leaves a gap, which is filled
    // with the 50 of the chip after it.
    EXPECT_EQ(vnish::chipRatesFrom(odd),
              std::unexpected(error("vnishGetChips error: chip item is not a map")));
    EXPECT_EQ(vnish::chipTemperaturesFrom(odd), (ChipTable{{50, 50}}));
}

TEST(VnishNetwork, SettingsGiveTheNetworkWithTheFirstDnsServer) {
    const auto settings = Json::parse(R"({"network": {"hostname": "rig-7", "dhcp": false,
        "ipaddress": "10.0.0.7", "netmask": "255.255.255.0", "gateway": "10.0.0.1",
        "dnsservers": ["10.0.0.1", "8.8.8.8"]}})");
    EXPECT_EQ(vnish::networkFrom(settings),
              (NetworkConfig{"rig-7", false, "10.0.0.7", "255.255.255.0", "10.0.0.1", "10.0.0.1"}));
    EXPECT_EQ(vnish::hostnameFrom(settings), "rig-7");

    // Each member in the order read; the first one missing names the failure.
    const struct {
        // The member is overwritten rather than removed, which shows that null and a wrong type
        // count as missing: the text "false" is no boolean and 255 is no netmask. An empty DNS
        // list has the right type but no first server, hence its separate text.
        const char* drop;
        Json replacement;
        const char* want;
    } cases[] = {
        {"hostname", nullptr, "hostname not found"},
        {"dhcp", "false", "dhcp not found"},
        {"ipaddress", nullptr, "ipaddress not found"},
        {"netmask", 255, "netmask not found"},
        {"gateway", nullptr, "gateway not found"},
        {"dnsservers", "10.0.0.1", "dnsservers not found"},
        {"dnsservers", Json::array(), "dnsservers[] to string"},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps the damage to one member; otherwise an earlier broken
        // member would name the failure of the later cases.
        auto broken = settings;
        broken["network"][c.drop] = c.replacement;
        EXPECT_EQ(vnish::networkFrom(broken), std::unexpected(error(c.want))) << c.drop;
    }
    EXPECT_EQ(vnish::networkFrom(Json::object()), std::unexpected(error("network info not found")));
    // Read alone, the hostname reports itself as missing even when the whole network object is
    // absent, unlike the full network reading above.
    EXPECT_EQ(vnish::hostnameFrom(Json::object()), std::unexpected(error("hostname not found")));
}

TEST(VnishSaveOutcome, WhatAChangeWaitsFor) {
    const struct {
        const char* answer;
        bool restart, reboot;
    } cases[] = {
        {R"({"restart_required": false, "reboot_required": false})", false, false},
        {R"({"restart_required": true, "reboot_required": false})", true, false},
        {R"({"restart_required": false, "reboot_required": true})", false, true},
        {R"({"restart_required": "yes"})", false, false},
        {R"({})", false, false},
        {R"(null)", false, false},
    };
    for (const auto& c : cases) {
        // This reading returns a plain outcome with no error to check. A flag is set only by a
        // real boolean true, so "yes", an absent member and a null answer all mean that nothing is
        // waiting.
        const auto outcome = vnish::saveOutcomeFrom(Json::parse(c.answer));
        EXPECT_EQ(outcome.restartRequired, c.restart) << c.answer;
        EXPECT_EQ(outcome.rebootRequired, c.reboot) << c.answer;
    }
}

// A miner may answer anything (an error page decoded as text, a list, null): every reading
// fails with its text instead of throwing.
TEST(VnishDecoders, AnswersOfAnyShapeNeverThrow) {
    // The last shape has the expected top-level names with the wrong types beneath them, which
    // reaches lookups that the other shapes stop short of.
    const Json shapes[] = {
        nullptr,
        Json::array({1, 2}),
        "text",
        42,
        true,
        Json::object(),
        Json::parse(R"({"miner": [], "system": 1, "chains": {}, "network": []})")};
    for (const auto& shape : shapes) {
        EXPECT_NO_THROW({
            (void)vnish::deviceTypeFrom(shape);
            (void)vnish::firmwareVersionFrom(shape);
            (void)vnish::macAddressFrom(shape);
            (void)vnish::uptimeSecondsFrom(shape);
            (void)vnish::chainsFrom(shape);
            (void)vnish::fansFrom(shape);
            (void)vnish::immersionCoolingFrom(shape);
            (void)vnish::miningFrom(shape);
            (void)vnish::poolsFrom(shape);
            (void)vnish::locateLedFrom(shape);
            (void)vnish::networkFrom(shape);
            (void)vnish::hostnameFrom(shape);
            (void)vnish::chipRatesFrom(shape);
            (void)vnish::chipTemperaturesFrom(shape);
            (void)vnish::saveOutcomeFrom(shape);
        }) << shape.dump();
        // Not throwing is not enough for the chains: they must also report an error, since an
        // empty list would look like a miner without boards.
        EXPECT_FALSE(vnish::chainsFrom(shape).has_value()) << shape.dump();
    }
}

TEST(VnishInfo, MissingMembersNameWhatIsMissing) {
    const struct {
        const char* answer;
        const char* mac;
    } cases[] = {
        {R"({})", "system not found"},
        {R"({"system": {}})", "network_status not found"},
        {R"({"system": {"network_status": {"mac": 1}}})", "mac not found"},
    };
    // Each answer goes one level deeper than the one before, and the last holds a number where the
    // MAC text belongs, which counts as not found.
    for (const auto& c : cases) {
        EXPECT_EQ(vnish::macAddressFrom(Json::parse(c.answer)), std::unexpected(error(c.mac)));
    }
    EXPECT_EQ(vnish::deviceTypeFrom(Json::object()),
              std::unexpected(error("miner info not found")));
    EXPECT_EQ(vnish::firmwareVersionFrom(Json::object()),
              std::unexpected(error("vnishGetFirmwareVersion error: fw_version not found")));
    // The locate LED is read from a boolean find_miner; the text "on" is an error rather than a
    // lit LED.
    EXPECT_EQ(vnish::locateLedFrom(Json::parse(R"({"find_miner": "on"})")),
              std::unexpected(error("miner_state_time not found")));
}

}  // namespace
