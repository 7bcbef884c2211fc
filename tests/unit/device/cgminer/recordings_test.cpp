// The driver against every real recording in ../shared/fixtures, replayed by a loopback miner.
// Expected values are read off the recordings by hand. Without the folder the suite is skipped,
// and fails under CI.

#include <gtest/gtest.h>

#include "device/cgminer/avalon/avalon.h"
#include "device/cgminer/braiins/braiins.h"
#include "device/cgminer/braiins/braiins_rest.h"
#include "device/cgminer/fixed_answers.h"
#include "device/cgminer/luxos/luxos.h"
#include "device/cgminer/stock/stock.h"
#include "support/prerequisite.h"
#include "unit/device/cgminer/driver_fixture.h"
#include "unit/device/cgminer/loopback_miner.h"
#include "unit/device/cgminer/replay.h"

namespace {

using namespace std::chrono_literals;

using interfaces::Chain;
using interfaces::ChipTable;
using testing_support::readFile;

const std::filesystem::path kShared = VETRA_SHARED_FIXTURES;
// The scripted servers and the miner record under test both use this address, so at most one API
// server may be alive on it at a time.
constexpr auto kRecordingsHost = "127.0.24.2";

class Recordings : public testing::Test {
  protected:
    void SetUp() override {
        // An empty text means the folder is there; any other text is the reason reported for the
        // skip or failure.
        VETRA_REQUIRE_PRESENT(
            std::filesystem::is_directory(kShared)
                ? ""
                : kShared.string() + " is absent (the real recordings live beside the repository)");
    }
};

// Gives the function table expected for a family. "stock" has no branch of its own and falls
// through to the factory table, as would a misspelt family name.
cgminer::FunctionTable tableFor(const std::string& family) {
    if (family == "luxos") {
        return cgminer::luxorColumn();
    }
    if (family == "braiins") {
        // The replay serves the miner API alone: neither Braiins OS web API answers.
        return cgminer::braiinsUnansweredColumn();
    }
    if (family == "avalon") {
        return cgminer::avalonColumn();
    }
    // The unknown family is the factory table with a single entry changed, the one that reads the
    // device type.
    auto unknown = cgminer::factoryColumn();
    if (family == "unknown") {
        unknown.internalGetDeviceType = &cgminer::getDeviceTypeForUnknown;
    }
    return unknown;
}

TEST_F(Recordings, EveryVersionReplyIsDetectedAsItsFamily) {
    struct Case {
        std::string file;
        std::string family;  // "stock", "luxos", "braiins", "avalon" or "unknown"
    };
    const Case cases[] = {
        {"antminer/s19pro_49.0.1.3_version.json", "stock"},
        {"antminer/s19jpro_hiveon_version_pyasic_issue243.json", "stock"},
        {"luxos/s19kpro_2025.4.8_version.json", "luxos"},
        {"luxos/luxdocs_version_s9.json", "luxos"},
        {"luxos/luxos-tooling_test_version.json", "luxos"},
        {"braiins/bos_22.08-plus_s9_version.json", "braiins"},
        {"braiins/bos_24.09-plus_version.json", "braiins"},
        {"braiins/bos_25.03-plus_version.json", "braiins"},
        {"braiins/bos_25.05-plus_version.json", "braiins"},
        {"avalon/avalon1566_version.json", "avalon"},
        {"avalon/avalonq_version.json", "avalon"},
        // The text form ("STATUS=S,...|VERSION,...") is not JSON: nothing matches.
        {"avalon/a10xx_version.txt", "unknown"},
        {"avalon/mini3_version_pyasic_issue312.txt", "unknown"},
        {"avalon/nano3_version_hassminer_issue458.txt", "unknown"},
        // An error status instead of a version list.
        {"cgminer/s19jpro_hiveon_devdetails_access_denied_pyasic_issue243.json", "unknown"},
    };
    // The recording is served as the answer to "version", and the table the driver then chooses
    // shows which family it detected. The server is built inside the loop, so the previous one is
    // gone before the next takes the same address.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        testing_support::LoopbackMinerApi api(kRecordingsHost);
        api.reply("version", readFile(kShared / c.file));
        // Whatever detection prints is captured and thrown away, which keeps it out of the test
        // output; nothing is checked in it.
        testing::internal::CaptureStdout();
        const auto table =
            testing_support::runCoroutine([]() -> asio::awaitable<cgminer::FunctionTable> {
                auto miner =
                    co_await cgminer::NewCGMiner(kRecordingsHost, 4028, "root", "root", 2s, 2s);
                co_return miner->table();
            }());
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(table == tableFor(c.family));
    }
}

// One chain of a chip table: `chips` positions, every working one reading `value`.
struct UniformChain {
    std::size_t chips;
    std::int64_t value;
};

// Expands the short notation to full rows: {{63, 46}, {63, 46}} becomes two rows of 63 entries
// that all hold 46. emplace_back passes the pair to the vector's constructor as count and value,
// so the order of the two matters.
ChipTable uniformTable(const std::vector<UniformChain>& chains) {
    ChipTable table;
    for (const auto& chain : chains) {
        table.emplace_back(chain.chips, chain.value);
    }
    return table;
}

// What one recorded "stats" reply should yield through six separate reads. The chip tables are
// kept in short form and expanded when compared.
struct StatsCase {
    std::string file;
    std::string model;
    std::vector<Chain> chains;
    // Every chip of these recordings works ("o"): its share is the chain's rate over the chip
    // count, cut to an integer, and its temperature the highest reading of "temp_chip<n>".
    std::vector<UniformChain> chipShares, chipTemps;
    std::vector<std::int64_t> fans;
    std::string uptime;
};

TEST_F(Recordings, StatsRepliesReadAsBoardsChipsFansAndUptime) {
    // Chains that are left out do not use up a number: chains 6 and 7 of the second recording come
    // back as 0 and 1. Chip shares are cut and not rounded, so 37603.30 / 114 = 329.85 gives 329.
    // Fans that read 0 are dropped, which leaves two of eight there. Uptime is split from seconds,
    // 50474 being 14 * 3600 + 1 * 60 + 14, and the hours are omitted when there are none, as in
    // 3453 = 57 * 60 + 33.
    const StatsCase cases[] = {
        {"antminer/s19pro_49.0.1.3_stats.json",
         "Antminer S19 Pro",
         // No "chain_vol<n>" or "chain_consumption<n>": voltage and consumption read 0.
         {{0, 37603.3f, 0, 525, 0, 183, 73, 78},
          {1, 35536.22f, 0, 525, 0, 195, 66, 71},
          {2, 37427.38f, 0, 525, 0, 184, 64, 69}},
         // 37603.30 / 114, 35536.22 / 114, 37427.38 / 114; chain 4's rate "" does not parse.
         {{114, 329}, {114, 311}, {114, 328}},
         // 78-50-69-70, 52-55-70-71, 51-49-69-68; chain 4's status string is empty.
         {{114, 78}, {114, 71}, {114, 69}},
         {6000, 5880, 5040, 5040},
         "14h 1m 14s"},  // Elapsed 50474
        {"antminer/s9_hiveon_30.0.1.3_stats.json",
         "Antminer S9 Hiveon",
         // Chains 6 and 7 only (the others' rates are ""); no "freq<n>", only "freq_avg<n>".
         {{0, 2948.61f, 0, 0, 0, 6, 53, 68}, {1, 2956.04f, 0, 0, 0, 1, 52, 67}},
         {{63, 46}, {63, 46}},  // 2948.61 / 63, 2956.04 / 63
         // No "temp_chip<n>": temp, temp2_ and temp3_ make 53-68-0 and 52-67-0.
         {{63, 68}, {63, 67}},
         {4080, 4920},   // fans 1 to 4, 7 and 8 read 0
         "1h 11m 11s"},  // Elapsed 4271
        {"luxos/s19kpro_2025.4.8_stats.json",
         "Antminer S19k Pro",
         // Chain 4's rate is the text "0": left out.
         {{0, 18910.28f, 0, 300, 0, 0, 47, 47},
          {1, 18939.95f, 0, 300, 0, 0, 47, 47},
          {2, 19067.67f, 0, 300, 0, 0, 47, 47}},
         {{77, 245}, {77, 245}, {77, 247}},  // 18910.28 / 77, 18939.95 / 77, 19067.67 / 77
         {{77, 47}, {77, 47}, {77, 47}},     // 47-34-34-47, 47-33-33-47, 47-34-34-47
         {1920, 1920, 2340, 2340},
         "57m 33s"},  // Elapsed 3453
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        testing_support::LoopbackMinerApi api(kRecordingsHost);
        // One scripted reply serves all six reads below, so their results describe the same moment
        // of the miner.
        api.reply("stats", readFile(kShared / c.file));
        const auto reads = testing_support::runCoroutine(
            []() -> asio::awaitable<std::tuple<
                     common::Result<std::string>, common::Result<std::vector<Chain>>,
                     common::Result<ChipTable>, common::Result<ChipTable>,
                     common::Result<std::vector<std::int64_t>>, common::Result<std::string>>> {
                // The record is built directly and not through detection, and no "version" reply
                // is scripted. The third recording is thus read by the same functions as the other
                // two, although its version reply belongs to another family.
                auto miner = cgminer::newRecord(co_await asio::this_coro::executor, kRecordingsHost,
                                                4028, "root", "root", 2s, 2s);
                auto model = co_await miner->GetDeviceType();
                auto chains = co_await miner->GetChains();
                auto chips = co_await miner->GetChips();
                auto temps = co_await miner->GetChipsTemp();
                auto fans = co_await miner->GetFans();
                auto uptime = co_await miner->GetUptime();
                // The results are copied out in a tuple because the miner record ends with the
                // coroutine; the order here must match the return type and the structured binding
                // below.
                co_return std::tuple{model, chains, chips, temps, fans, uptime};
            }());
        const auto& [model, chains, chips, temps, fans, uptime] = reads;
        EXPECT_EQ(model, c.model);
        EXPECT_EQ(chains, c.chains);
        EXPECT_EQ(chips, uniformTable(c.chipShares));
        EXPECT_EQ(temps, uniformTable(c.chipTemps));
        EXPECT_EQ(fans, c.fans);
        EXPECT_EQ(uptime, c.uptime);
    }
}

TEST_F(Recordings, TheTruncatedCaptureFailsToDecode) {
    testing_support::LoopbackMinerApi api(kRecordingsHost);
    api.reply("stats",
              readFile(kShared /
                       "antminer/s9_bmminer-2.0.0_stats_HEAD_TRUNCATED_multiminer_issue290.txt"));
    // The capture is not whole JSON, so the failure arises while decoding. The message carries the
    // prefix of the chain reader followed by that of the exchange, and the decoder's own text
    // after them is not compared.
    const auto chains = testing_support::onRecord<common::Result<std::vector<Chain>>>(
        {kRecordingsHost}, [](cgminer::Cgminer& m) { return m.GetChains(); });
    ASSERT_FALSE(chains);
    EXPECT_TRUE(chains.error().message.starts_with(
        "factoryGetChains error on sendReadCGminerCommandfailed to decode response: "));
}

TEST_F(Recordings, PoolsAndTheNetworkPage) {
    for (const auto* file :
         {"antminer/s19pro_49.0.1.3_pools.json", "luxos/s19kpro_2025.4.8_pools.json"}) {
        SCOPED_TRACE(file);
        // The recording is parsed once and used twice: its compact dump is what the server sends,
        // and its members are the expected values. Nothing has to be copied into the test by hand.
        const auto recorded = cgminer::Json::parse(readFile(kShared / file));
        testing_support::LoopbackMinerApi api(kRecordingsHost);
        api.reply("pools", recorded.dump());
        const auto pools = testing_support::onRecord<common::Result<std::vector<interfaces::Pool>>>(
            {kRecordingsHost}, [](cgminer::Cgminer& m) { return m.Pools(); });
        ASSERT_TRUE(pools) << pools.error().message;
        // The sizes must agree before the loop, because indexing a constant JSON list past its end
        // is not checked. Pools are then compared by position, so their order has to be kept too.
        ASSERT_EQ(pools->size(), recorded["POOLS"].size());
        for (std::size_t i = 0; i < pools->size(); ++i) {
            EXPECT_EQ((*pools)[i].URL, recorded["POOLS"][i]["URL"]);
            EXPECT_EQ((*pools)[i].Accepted, recorded["POOLS"][i]["Accepted"].get<std::int64_t>());
        }
    }
    testing_support::LoopbackMinerWeb web(kRecordingsHost);
    // This is the sole page scripted, so both the network settings and the MAC address below have
    // to come from it. The two reads use separate miner records, so the second cannot depend on
    // anything the first has stored.
    web.page("/cgi-bin/get_network_info.cgi",
             readFile(kShared / "antminer/ks5pro_2024-08-28_get_network_info.json"));
    const auto network = testing_support::onRecord<common::Result<interfaces::NetworkConfig>>(
        {kRecordingsHost}, [](cgminer::Cgminer& m) { return m.GetNetworkStats(); });
    EXPECT_EQ(network, (interfaces::NetworkConfig{.Hostname = "Antminer",
                                                  .DHCP = true,
                                                  .Ipaddress = "192.168.1.27",
                                                  .Netmask = "255.255.255.0"}));
    const auto mac = testing_support::onRecord<common::Result<std::string>>(
        {kRecordingsHost}, [](cgminer::Cgminer& m) { return m.GetMacAddress(); });
    EXPECT_EQ(mac, "30:CB:1B:49:A4:DB");
}

}  // namespace
