// Stock Antminer reads of the "stats", "version" and "pools" replies, against a loopback miner.

#include <gtest/gtest.h>

#include "device/cgminer/stock/stock.h"
#include "unit/device/cgminer/driver_fixture.h"
#include "unit/device/cgminer/loopback_miner.h"

namespace {

using namespace std::chrono_literals;

using cgminer::Cgminer;
using interfaces::Chain;
using interfaces::ChipTable;
using testing_support::LoopbackMinerApi;
using testing_support::onRecord;

constexpr auto kHost = "127.0.22.10";

std::string statsWith(const std::string& deviceBlock) {
    return R"~({"STATUS":[{"STATUS":"S","Code":70,"Msg":"CGMiner stats"}],"STATS":[{"BMMiner":"1.0.0","Type":"Antminer S19 (88 TH)"},)~" +
           deviceBlock + R"(],"id":1})";
}

template <class T>
common::Result<T> readStats(LoopbackMinerApi& miner, const std::string& reply,
                            interfaces::Task<T> (*operation)(Cgminer&)) {
    miner.reply("stats", reply);
    return onRecord<common::Result<T>>(
        {kHost, miner.port()},
        [operation](Cgminer& m) -> interfaces::Task<T> { return operation(m); });
}

TEST(FactoryChains, KeepsTheQualifyingChainsInOrder) {
    LoopbackMinerApi miner(kHost, 0);
    struct Case {
        std::string name;
        std::string block;
        std::vector<Chain> want;
    };
    const Case cases[] = {
        {"chains 1 and 3, index counts kept chains",
         R"({"chain_rate1":"37603.30","chain_vol1":"880","freq1":525,"chain_consumption1":3250,
             "chain_hw1":183,"temp1":73,"temp2_1":78,
             "chain_rate3":0,"chain_vol3":1360.5,"freq3":500,"chain_consumption3":"1000.25",
             "chain_hw3":2.9,"temp3":-4.7,"temp2_3":70000})",
         {{.Index = 0,
           .Rate = 37603.3f,
           .Voltage = 88,
           .Freq = 525,
           .Consumption = 3250,
           .HWErrors = 183,
           .TempBoard = 73,
           .TempChip = 78},
          {.Index = 1,
           .Rate = 0,
           .Voltage = 136.05f,
           .Freq = 500,
           .Consumption = 1000.25f,
           .HWErrors = 2,
           .TempBoard = -4,
           .TempChip = 32767}}},
        {"text rate 0 is left out, unparsable rates too",
         R"({"chain_rate1":"0","chain_rate2":"abc","chain_rate4":"","chain_rate5":"12.5"})",
         {{.Index = 0, .Rate = 12.5f}}},
        {"chain 16 is the last one read",
         R"({"chain_rate16":"1","chain_rate17":"2"})",
         {{.Index = 0, .Rate = 1}}},
        {"no chain at all", R"({"Elapsed":5})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chains = readStats(miner, statsWith(c.block), &cgminer::factoryGetChains);
        ASSERT_TRUE(chains) << chains.error().message;
        EXPECT_EQ(*chains, c.want);
    }
}

TEST(FactoryStats, DeviceBlockFailuresAndTheModelRead) {
    LoopbackMinerApi miner(kHost, 0);
    const std::string single = R"~({"STATS":[{"Type":"Antminer S19 (88 TH)"}],"id":1})~";
    const std::string notObject = R"({"STATS":[{"Type":"Antminer S9"},[1]],"id":1})";
    for (const auto& [reply, want] : {std::pair{single, "STATS not found or empty"},
                                      std::pair{notObject, "STATS format unexpected"}}) {
        EXPECT_EQ(readStats(miner, reply, &cgminer::factoryGetChains).error().message, want);
        EXPECT_EQ(readStats(miner, reply, &cgminer::factoryGetChips).error().message, want);
        EXPECT_EQ(readStats(miner, reply, &cgminer::factoryGetChipsTemp).error().message, want);
        EXPECT_EQ(readStats(miner, reply, &cgminer::factoryGetFans).error().message, want);
        EXPECT_EQ(readStats(miner, reply, &cgminer::factoryGetUptime).error().message, want);
    }
    // The model needs only the identification block; parentheses go, blanks are trimmed.
    EXPECT_EQ(readStats(miner, single, &cgminer::factoryGetDeviceType), "Antminer S19");
    EXPECT_EQ(readStats(miner, R"~({"STATS":[{"Type":" Antminer (x) L3+ (y) "}]})~",
                        &cgminer::factoryGetDeviceType),
              "Antminer");
    EXPECT_EQ(readStats(miner, R"({"STATS":[{"Type":5}]})", &cgminer::factoryGetDeviceType)
                  .error()
                  .message,
              "STATS not found or empty");
}

TEST(FactoryChips, SharesAndTemperaturesPerChipPosition) {
    LoopbackMinerApi miner(kHost, 0);
    const auto block = statsWith(
        R"({"chain_rate1":"0","chain_acs1":" ooo","temp1":60,"temp2_1":75,
            "chain_rate2":"300","chain_acs2":"oo xo","temp_chip2":"56-71-x",
            "chain_rate3":"90","chain_acs3":"xx","temp3":0,
            "chain_rate4":"50","chain_acs4":"   ","temp_chip4":"80",
            "chain_rate5":"bad","chain_acs5":"o","temp_chip5":"x-y"})");
    EXPECT_EQ(readStats(miner, block, &cgminer::factoryGetChips),
              (ChipTable{{0, 0, 0}, {100, 100, 0, 100}, {0, 0}}));
    EXPECT_EQ(readStats(miner, block, &cgminer::factoryGetChipsTemp),
              (ChipTable{{75, 75, 75}, {71, 71, 0, 71}, {0}}));
}

TEST(FactoryStats, FansAndUptime) {
    LoopbackMinerApi miner(kHost, 0);
    EXPECT_EQ(readStats(miner, statsWith(R"({"fan1":6000,"fan2":0,"fan3":"5880","fan4":"x",
                                             "fan10":"1200.9","fan11":99})"),
                        &cgminer::factoryGetFans),
              (std::vector<std::int64_t>{6000, 5880, 1200}));
    struct Case {
        std::string elapsed;
        std::string want;
    };
    for (const auto& c : {Case{"59.7", "59s"}, Case{"93784", "1d 2h 3m 4s"}, Case{"0", "0s"},
                          Case{"\"93784\"", ""}}) {
        const auto uptime = readStats(miner, statsWith(R"({"Elapsed":)" + c.elapsed + "}"),
                                      &cgminer::factoryGetUptime);
        if (c.want.empty()) {
            EXPECT_EQ(uptime.error().message, "elapsed not found or empty");
        } else {
            EXPECT_EQ(uptime, c.want);
        }
    }
}

TEST(FactoryVersion, FirmwareCheckAndVersionText) {
    LoopbackMinerApi miner(kHost, 0);
    struct Case {
        std::string version;      // the first VERSION element
        std::string wantCheck;    // "true" or the error
        std::string wantVersion;  // the text or the error
    };
    const Case cases[] = {
        {R"({"CGMiner":"4.9.0","Type":"Antminer L3+"})", "true", "4.9.0"},
        {R"({"BMMiner":"1.0.0","CGMiner":"4.9.0"})", "true", "1.0.0"},
        {R"({"BMMiner":"1.0.0","LUXminer":"2024.1"})",
         "factoryIsTypeFirmware error VERSION have LUXminer", "1.0.0"},
        {R"({"BOSer":"boser-buildroot"})", "factoryIsTypeFirmware error on find VERSION or BMMiner",
         "BMMiner or CGMiner not found or empty"},
        {R"({"BMMiner":1})", "factoryIsTypeFirmware error on find VERSION or BMMiner",
         "BMMiner or CGMiner not found or empty"},
    };
    const auto check = [&](const std::string& reply) {
        miner.reply("version", reply);
        const auto answer = onRecord<common::Result<bool>>(
            {kHost, miner.port()}, [](Cgminer& m) { return cgminer::factoryIsTypeFirmware(m); });
        return answer ? std::string(*answer ? "true" : "false") : answer.error().message;
    };
    const auto version = [&]() {
        const auto answer = onRecord<common::Result<std::string>>(
            {kHost, miner.port()},
            [](Cgminer& m) { return cgminer::factoryGetFirmwareVersion(m); });
        return answer ? *answer : answer.error().message;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(check(R"({"VERSION":[)" + c.version + R"(],"id":1})"), c.wantCheck);
        EXPECT_EQ(version(), c.wantVersion);
    }
    EXPECT_EQ(check(R"({"VERSION":[],"id":1})"), "factoryIsTypeFirmware error on find VERSION ");
    EXPECT_EQ(version(), "VERSION not found or empty");
}

TEST(FactoryPools, PoolsInOrderWithZeroForBadMembers) {
    LoopbackMinerApi miner(kHost, 0);
    miner.reply("pools", R"({"POOLS":[
        {"URL":"stratum+tcp://a:3333","User":"w1","Status":"Alive","Priority":0,"Accepted":12.9,
         "Rejected":1,"Difficulty Accepted":13500,"Difficulty Rejected":0.5,"Diff":"65.5K",
         "Stratum URL":"a"},
        "not a pool",
        {"URL":"b","Stratum Difficulty":2048,"Accepted":"7"}],"id":1})");
    const auto pools = onRecord<common::Result<std::vector<interfaces::Pool>>>(
        {kHost, miner.port()}, [](Cgminer& m) { return cgminer::factoryPools(m); });
    ASSERT_TRUE(pools) << pools.error().message;
    ASSERT_EQ(pools->size(), 2u);
    EXPECT_EQ((*pools)[0], (interfaces::Pool{.Accepted = 12,
                                             .AcceptedDiff = "13500.000000",
                                             .Priority = 0,
                                             .Rejected = 1,
                                             .RejectedDiff = "0.500000",
                                             .Diff = "65.5K",
                                             .Status = "Alive",
                                             .StratumURL = "a",
                                             .URL = "stratum+tcp://a:3333",
                                             .User = "w1"}));
    EXPECT_EQ((*pools)[1], (interfaces::Pool{.AcceptedDiff = "0.000000",
                                             .RejectedDiff = "0.000000",
                                             .Diff = "2048.000000",
                                             .URL = "b"}));

    for (const auto& [reply, want] :
         {std::pair<std::string, std::string>{R"({"POOLS":{},"id":1})", "POOLS not found or empty"},
          {R"({"id":1})", "POOLS not found or empty"},
          {R"({"POOLS":[]})", ""}}) {
        miner.reply("pools", reply);
        const auto answer = onRecord<common::Result<std::vector<interfaces::Pool>>>(
            {kHost, miner.port()}, [](Cgminer& m) { return cgminer::factoryPools(m); });
        EXPECT_EQ(answer ? std::string() : answer.error().message, want);
    }
}

}  // namespace
