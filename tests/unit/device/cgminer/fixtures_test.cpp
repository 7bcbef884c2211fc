// The driver against the project's own recorded stock replies, served by a loopback miner.

#include <gtest/gtest.h>

#include "device/cgminer/stock/stock.h"
#include "unit/device/cgminer/driver_fixture.h"
#include "unit/device/cgminer/loopback_miner.h"
#include "unit/device/cgminer/replay.h"

namespace {

using namespace std::chrono_literals;

using interfaces::Chain;
using interfaces::ChipTable;
using interfaces::Pool;
using testing_support::readFile;

const std::filesystem::path kFixtures = std::filesystem::path(VETRA_TEST_FIXTURES) / "stock";
constexpr auto kFixturesHost = "127.0.24.1";

struct Reads {
    common::Result<std::string> model, version, uptime, mac;
    common::Result<std::vector<Chain>> chains;
    common::Result<ChipTable> chips, chipsTemp;
    common::Result<std::vector<std::int64_t>> fans;
    common::Result<std::vector<Pool>> pools;
    common::Result<interfaces::NetworkConfig> network;
};

Reads readAll() {
    return testing_support::runCoroutine([]() -> asio::awaitable<Reads> {
        auto miner = cgminer::newRecord(co_await asio::this_coro::executor, kFixturesHost, 4028,
                                        "root", "root", 2s, 2s);
        Reads reads;
        reads.model = co_await miner->GetDeviceType();
        reads.version = co_await miner->GetFirmwareVersion();
        reads.uptime = co_await miner->GetUptime();
        reads.mac = co_await miner->GetMacAddress();
        reads.chains = co_await miner->GetChains();
        reads.chips = co_await miner->GetChips();
        reads.chipsTemp = co_await miner->GetChipsTemp();
        reads.fans = co_await miner->GetFans();
        reads.pools = co_await miner->Pools();
        reads.network = co_await miner->GetNetworkStats();
        co_return reads;
    }());
}

TEST(OwnFixtures, StockS19jProReadsEveryValue) {
    testing_support::LoopbackMinerApi api(kFixturesHost);
    testing_support::LoopbackMinerWeb web(kFixturesHost);
    api.reply("version", readFile(kFixtures / "s19jpro_version.json"));
    api.reply("stats", readFile(kFixtures / "s19jpro_stats.json"));
    api.reply("pools", readFile(kFixtures / "s19jpro_pools.json"));
    web.page("/cgi-bin/get_network_info.cgi",
             readFile(kFixtures / "s19jpro_get_network_info.json"));

    const auto reads = readAll();
    EXPECT_EQ(reads.model, "Antminer S19j Pro");
    EXPECT_EQ(reads.version, "1.0.0");
    EXPECT_EQ(reads.uptime, "1d 2h 3m 4s");
    EXPECT_EQ(reads.mac, "02:1A:2B:3C:4D:5E");
    EXPECT_EQ(reads.chains, (std::vector<Chain>{{0, 34800, 136, 525, 1100, 12, 61, 76},
                                                {1, 34650.6f, 135, 525, 1095.5f, 0, 62, 77}}));
    EXPECT_EQ(reads.chips,
              (ChipTable{{8700, 8700, 8700, 8700}, {11550, 11550, 0, 11550}, {0, 0, 0, 0}}));
    EXPECT_EQ(reads.chipsTemp, (ChipTable{{76, 76, 76, 76}, {77, 77, 0, 77}, {75, 75, 75, 75}}));
    EXPECT_EQ(reads.fans, (std::vector<std::int64_t>{5520, 5400, 5640, 5520}));
    EXPECT_EQ(reads.network, (interfaces::NetworkConfig{.Hostname = "rig-7",
                                                        .DHCP = false,
                                                        .Ipaddress = "192.168.20.17",
                                                        .Netmask = "255.255.255.0",
                                                        .Gateway = "192.168.20.1",
                                                        .DNSServers = "192.168.20.1"}));
    ASSERT_TRUE(reads.pools);
    EXPECT_EQ(
        *reads.pools,
        (std::vector<Pool>{{1532, "100401152.000000", 0, 3, "196608.000000", "65.5K", "Alive",
                            "btc.pool.example", "stratum+tcp://btc.pool.example:3333", "farm.rig7"},
                           {0, "0.000000", 1, 0, "0.000000", "8192.000000", "Alive", "",
                            "stratum+tcp://backup.pool.example:443", "farm.rig7"},
                           {0, "0.000000", 2, 0, "0.000000", "", "Dead", "", "", ""}}));
}

TEST(OwnFixtures, OldBmminerRepliesWithJoinedObjectsAndANul) {
    testing_support::LoopbackMinerApi api(kFixturesHost);
    api.reply("stats", readFile(kFixtures / "s9_stats_joined.bin"));
    const auto reads = readAll();
    EXPECT_EQ(reads.model, "Antminer S9");
    EXPECT_EQ(reads.chains, (std::vector<Chain>{{0, 4701.61f, 0, 650, 0, 6, 53, 68},
                                                {1, 4694.43f, 0, 650, 0, 1, 52, 67}}));
    ChipTable chips{std::vector<std::int64_t>(16, 293), std::vector<std::int64_t>(15, 312)};
    chips[1].push_back(0);
    EXPECT_EQ(reads.chips, chips);
    EXPECT_EQ(reads.fans, (std::vector<std::int64_t>{4080, 4920}));
    EXPECT_EQ(reads.uptime, "1h 11m 11s");
}

}  // namespace
