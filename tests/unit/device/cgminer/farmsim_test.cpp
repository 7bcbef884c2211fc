// The driver against farmsim: twenty simulated stock Antminers of several models, each built
// with NewCGMiner, detected as stock and read through every Miner operation, the readings held
// against what the farm plays for the miner's model and state; then one goes silent and every
// read fails within its deadline.

#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "device/cgminer/stock/stock.h"
#include "device/cgminer/transports.h"
#include "support/farmsim_process.h"
#include "support/prerequisite.h"
#include "unit/device/cgminer/driver_fixture.h"

namespace {

using namespace std::chrono_literals;

using cgminer::Cgminer;
using cgminer::Json;
using testing_support::FarmMiner;

class Farm : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        farm_ = new testing_support::FarmsimProcess(
            {"--count", "20", "--base", "127.0.32.2", "--control-port", "0"});
    }
    static void TearDownTestSuite() {
        delete farm_;
        farm_ = nullptr;
    }
    void SetUp() override {
        VETRA_REQUIRE_PRESENT(farm_->missing() ? farm_->failure() : "");
        ASSERT_TRUE(farm_->started()) << farm_->failure();
    }

    // The miner's state as the farm keeps it.
    static Json state(const std::string& address) {
        return Json::parse(farm_->control("GET", "/miners/" + address).body);
    }
    static void patch(const std::string& address, const Json& change) {
        EXPECT_EQ(farm_->control("PATCH", "/miners/" + address, change.dump()).status, 200);
    }

    static testing_support::FarmsimProcess* farm_;
};

testing_support::FarmsimProcess* Farm::farm_ = nullptr;

// What the farm plays for each stock model (tools/farmsim/families/stock/models.js): its
// boards, its nominal rate in the "stats" reply's unit, chips a board, frequency, voltage (as
// written, tenths of a volt), watts, the fans that turn, its mining program's version, and
// whether it has the older web interface.
struct FarmModel {
    int boards;
    double rate;
    int chips;
    int frequency;
    int voltage;
    int watts;
    std::size_t fans;
    const char* programVersion;
    bool olderControl;
};

const std::map<std::string, FarmModel> kFarmModels = {
    {"Antminer S19j Pro", {3, 104000, 126, 525, 1360, 3068, 4, "1.0.0", false}},
    {"Antminer S19 Pro", {3, 110000, 114, 525, 1360, 3250, 4, "1.0.0", false}},
    {"Antminer S19k Pro", {3, 120000, 77, 590, 1320, 2760, 4, "1.0.0", false}},
    {"Antminer S21", {3, 200000, 108, 490, 1300, 3500, 4, "1.0.0", false}},
    {"Antminer KS5 Pro", {3, 21000, 92, 500, 1300, 3150, 4, "4.11.1", false}},
    {"Antminer L7", {3, 9500, 120, 420, 1280, 3425, 4, "4.11.1", false}},
    {"Antminer S17 Pro", {3, 53000, 48, 700, 1820, 2094, 4, "1.0.0", true}},
    {"Antminer T17", {3, 40000, 30, 650, 1820, 2200, 4, "1.0.0", true}},
    {"Antminer S9j", {3, 14500, 63, 650, 880, 1350, 2, "2.0.0", true}},
    {"Antminer S9", {3, 13500, 63, 650, 880, 1323, 2, "2.0.0", true}},
    {"Antminer L3+", {4, 504, 72, 384, 940, 800, 2, "4.9.0", true}},
};

// "1d 2h 3m 4s" back into seconds.
std::int64_t secondsOf(const std::string& uptime) {
    static const std::map<char, std::int64_t> kUnits = {
        {'w', 604800}, {'d', 86400}, {'h', 3600}, {'m', 60}, {'s', 1}};
    std::int64_t seconds = 0;
    const std::regex part("(\\d+)([wdhms])");
    for (auto it = std::sregex_iterator(uptime.begin(), uptime.end(), part);
         it != std::sregex_iterator(); ++it) {
        seconds += std::stoll((*it)[1]) * kUnits.at((*it)[2].str()[0]);
    }
    return seconds;
}

std::int64_t epochMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Everything one driver answers, read in one pass.
struct Readings {
    std::string deviceType, firmware, uptime, mac, kernelLog, systemLog;
    std::vector<interfaces::Chain> chains;
    interfaces::ChipTable chips, chipsTemp;
    std::vector<std::int64_t> fans;
    std::vector<interfaces::Pool> pools;
    interfaces::NetworkConfig network;
    bool mining = false, led = true;
    std::vector<std::string> errors;  // the operations that fail, "name: text"
};

// Results are named before they are handed on: g++ 12 mishandles a co_await result used
// directly as a function argument (freed twice).
template <class T>
void keep(common::Result<T> result, T& into, const char* name, std::vector<std::string>& errors) {
    if (result) {
        into = std::move(*result);
    } else {
        errors.push_back(std::string(name) + ": " + result.error().message);
    }
}

asio::awaitable<Readings> readEverything(std::shared_ptr<Cgminer> miner) {
    Readings r;
    auto answer0 = co_await miner->GetDeviceType();
    keep(std::move(answer0), r.deviceType, "GetDeviceType", r.errors);
    auto answer1 = co_await miner->GetFirmwareVersion();
    keep(std::move(answer1), r.firmware, "GetFirmwareVersion", r.errors);
    auto answer2 = co_await miner->GetUptime();
    keep(std::move(answer2), r.uptime, "GetUptime", r.errors);
    auto answer3 = co_await miner->GetMacAddress();
    keep(std::move(answer3), r.mac, "GetMacAddress", r.errors);
    auto answer4 = co_await miner->GetKernelLog();
    keep(std::move(answer4), r.kernelLog, "GetKernelLog", r.errors);
    auto answer5 = co_await miner->GetSystemLog();
    keep(std::move(answer5), r.systemLog, "GetSystemLog", r.errors);
    auto answer6 = co_await miner->GetChains();
    keep(std::move(answer6), r.chains, "GetChains", r.errors);
    auto answer7 = co_await miner->GetChips();
    keep(std::move(answer7), r.chips, "GetChips", r.errors);
    auto answer8 = co_await miner->GetChipsTemp();
    keep(std::move(answer8), r.chipsTemp, "GetChipsTemp", r.errors);
    auto answer9 = co_await miner->GetFans();
    keep(std::move(answer9), r.fans, "GetFans", r.errors);
    auto answer10 = co_await miner->Pools();
    keep(std::move(answer10), r.pools, "Pools", r.errors);
    auto answer11 = co_await miner->GetNetworkStats();
    keep(std::move(answer11), r.network, "GetNetworkStats", r.errors);
    auto answer12 = co_await miner->GetCMGStatus();
    keep(std::move(answer12), r.mining, "GetCMGStatus", r.errors);
    auto answer13 = co_await miner->GetLedInfo();
    keep(std::move(answer13), r.led, "GetLedInfo", r.errors);
    std::optional<std::vector<std::string>> codes;
    auto answer14 = co_await miner->GetErrorCodes();
    keep(std::move(answer14), codes, "GetErrorCodes", r.errors);
    interfaces::Table psu;
    auto answer15 = co_await miner->GetPSUInfo();
    keep(std::move(answer15), psu, "GetPSUInfo", r.errors);
    bool cooling = false;
    auto answer16 = co_await miner->GetCooling();
    keep(std::move(answer16), cooling, "GetCooling", r.errors);
    co_return r;
}

TEST_F(Farm, DetectsEveryStockMinerAndReadsWhatTheFarmServes) {
    const auto& miners = farm_->miners();
    ASSERT_EQ(miners.size(), 20u);
    const auto readFrom = epochMilliseconds();
    const auto readings = testing_support::runCoroutine(
        [&]() -> asio::awaitable<std::vector<Readings>> {
            std::vector<Readings> all;
            for (const auto& listed : miners) {
                auto miner =
                    co_await cgminer::NewCGMiner(listed.address, 4028, "root", "root", 5s, 5s);
                auto expected = cgminer::factoryColumn();
                const auto played = kFarmModels.find(listed.model);
                if (played != kFarmModels.end() && played->second.olderControl) {
                    cgminer::bindOlderModelVariants(expected);
                }
                EXPECT_TRUE(miner->table() == expected) << listed.address << " " << listed.model;
                auto readings = co_await readEverything(miner);
                all.push_back(std::move(readings));
            }
            co_return all;
        }(),
        2);
    const auto readUntil = epochMilliseconds();

    std::set<std::string> models;
    for (std::size_t i = 0; i < miners.size(); ++i) {
        const auto& listed = miners[i];
        const auto& r = readings[i];
        const auto served = state(listed.address);
        SCOPED_TRACE(listed.address + " " + listed.model);
        models.insert(listed.model);
        ASSERT_TRUE(kFarmModels.contains(listed.model));
        const auto& played = kFarmModels.at(listed.model);
        // The seconds since the mining program started, at some moment of the reading.
        const auto startedAt = served["startedAt"].get<std::int64_t>();
        const auto elapsedFrom = (readFrom - startedAt) / 1000;
        const auto elapsedUntil = (readUntil - startedAt) / 1000;
        EXPECT_EQ(r.deviceType, listed.model);
        EXPECT_EQ(r.mac, listed.mac);
        EXPECT_FALSE(r.firmware.empty());
        EXPECT_EQ(r.firmware, played.programVersion);
        EXPECT_TRUE(std::regex_match(r.uptime, std::regex("(\\d+[wdhm] )*\\d+s"))) << r.uptime;
        EXPECT_GE(secondsOf(r.uptime), elapsedFrom) << r.uptime;
        EXPECT_LE(secondsOf(r.uptime), elapsedUntil) << r.uptime;
        EXPECT_FALSE(r.kernelLog.empty());
        EXPECT_FALSE(r.systemLog.empty());
        EXPECT_TRUE(r.mining);
        EXPECT_FALSE(r.led);
        EXPECT_EQ(r.network.Ipaddress, listed.address);
        EXPECT_EQ(r.network.DHCP, served["network"]["mode"] == "DHCP");
        EXPECT_EQ(r.errors,
                  (std::vector<std::string>{"GetErrorCodes: factoryGetErrorCodes not implemented",
                                            "GetPSUInfo: factoryGetPSUInfo not implemented",
                                            "GetCooling: cooling not found"}));

        ASSERT_EQ(r.pools.size(), served["pools"].size());
        for (std::size_t p = 0; p < r.pools.size(); ++p) {
            EXPECT_EQ(r.pools[p].URL, served["pools"][p]["url"]);
            EXPECT_EQ(r.pools[p].User, served["pools"][p]["user"]);
        }

        // Every board the model has, each at its nominal share of the rate times the miner's
        // hash factor, which the farm wobbles by up to 1.5% (written with two decimals), and
        // its power by up to 1%; board temperatures 60 +/- 4 plus the board's index, chips 13
        // above; hardware errors one every 240 + 37 * index seconds of mining.
        ASSERT_EQ(r.chains.size(), static_cast<std::size_t>(played.boards));
        ASSERT_FALSE(r.chains.empty());
        const double boardRate = played.rate / played.boards * served["hashFactor"].get<double>();
        const double boardWatts = static_cast<double>(played.watts) / played.boards;
        ASSERT_EQ(r.chips.size(), r.chains.size());
        ASSERT_EQ(r.chipsTemp.size(), r.chains.size());
        for (std::size_t c = 0; c < r.chains.size(); ++c) {
            SCOPED_TRACE("board " + std::to_string(c));
            const auto& chain = r.chains[c];
            const auto i = static_cast<int>(c);
            EXPECT_EQ(chain.Index, static_cast<std::int16_t>(c));
            EXPECT_NEAR(chain.Rate, boardRate, boardRate * 0.015 + 0.01);
            EXPECT_EQ(chain.Freq, static_cast<float>(played.frequency));
            EXPECT_EQ(chain.Voltage, static_cast<float>(played.voltage / 10.0));
            EXPECT_NEAR(chain.Consumption, boardWatts, boardWatts * 0.01 + 0.5);
            EXPECT_GE(chain.HWErrors, elapsedFrom / (240 + 37 * i));
            EXPECT_LE(chain.HWErrors, elapsedUntil / (240 + 37 * i));
            EXPECT_GT(chain.TempBoard, 0);
            EXPECT_GE(chain.TempBoard, 56 + i);
            EXPECT_LE(chain.TempBoard, 64 + i);
            EXPECT_EQ(chain.TempChip, chain.TempBoard + 13);
            // Every chip works: each the board's rate over its chips, at the chips' temperature.
            const auto share = static_cast<std::int64_t>(chain.Rate / played.chips);
            ASSERT_EQ(r.chips[c].size(), static_cast<std::size_t>(played.chips));
            for (const auto chip : r.chips[c]) {
                EXPECT_NEAR(chip, share, 1);
            }
            EXPECT_EQ(r.chipsTemp[c], std::vector<std::int64_t>(
                                          static_cast<std::size_t>(played.chips), chain.TempChip));
        }
        EXPECT_FALSE(r.chips.empty());
        EXPECT_EQ(r.chips.size(), r.chipsTemp.size());
        EXPECT_FALSE(r.fans.empty());
        // The model's fans, each 5400 +/- 600 rpm.
        EXPECT_EQ(r.fans.size(), played.fans);
        for (const auto rpm : r.fans) {
            EXPECT_GE(rpm, 4800);
            EXPECT_LE(rpm, 6000);
        }
    }
    EXPECT_GE(models.size(), 8u);
}

TEST_F(Farm, SilentMinerFailsEveryReadWithinItsDeadline) {
    const auto& listed = farm_->miners().back();
    const auto limit = 1s;
    const auto timings = testing_support::runCoroutine(
        [&]() -> asio::awaitable<std::vector<std::pair<std::string, std::chrono::nanoseconds>>> {
            auto miner =
                co_await cgminer::NewCGMiner(listed.address, 4028, "root", "root", limit, limit);
            miner->webExchangeLimit = limit;
            patch(listed.address, Json{{"fault", "silent"}});
            std::vector<std::pair<std::string, std::chrono::nanoseconds>> spent;
            Readings r;
            const auto timed = [&](const char* name, auto operation) -> asio::awaitable<void> {
                const auto started = std::chrono::steady_clock::now();
                auto result = co_await operation();
                spent.emplace_back(std::string(name) + (result ? " succeeded" : ""),
                                   std::chrono::steady_clock::now() - started);
            };
            co_await timed("GetDeviceType", [&] { return miner->GetDeviceType(); });
            co_await timed("GetFirmwareVersion", [&] { return miner->GetFirmwareVersion(); });
            co_await timed("GetChains", [&] { return miner->GetChains(); });
            co_await timed("GetChips", [&] { return miner->GetChips(); });
            co_await timed("GetChipsTemp", [&] { return miner->GetChipsTemp(); });
            co_await timed("GetFans", [&] { return miner->GetFans(); });
            co_await timed("Pools", [&] { return miner->Pools(); });
            co_await timed("GetUptime", [&] { return miner->GetUptime(); });
            co_await timed("GetMacAddress", [&] { return miner->GetMacAddress(); });
            co_await timed("GetNetworkStats", [&] { return miner->GetNetworkStats(); });
            co_await timed("GetKernelLog", [&] { return miner->GetKernelLog(); });
            co_await timed("GetSystemLog", [&] { return miner->GetSystemLog(); });
            patch(listed.address, Json{{"fault", nullptr}});
            co_return spent;
        }());
    for (const auto& [name, spent] : timings) {
        SCOPED_TRACE(name);
        EXPECT_EQ(name.find("succeeded"), std::string::npos);
        EXPECT_GE(spent, limit);
        // A log read tries its second page after the first one's deadline.
        const bool twoPages = name.ends_with("Log");
        EXPECT_LT(spent, (twoPages ? 2 : 1) * limit + 800ms);
    }
}

}  // namespace
