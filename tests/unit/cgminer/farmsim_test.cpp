// The driver against farmsim: twenty simulated stock Antminers of several models, each built
// with NewCGMiner, detected as stock and read through every Miner operation; then one goes
// silent and every read fails within its deadline.

#include <gtest/gtest.h>

#include <regex>

#include "device/cgminer/stock/stock.h"
#include "device/cgminer/transports.h"
#include "support/prerequisite.h"
#include "unit/cgminer/driver_fixture.h"
#include "unit/cgminer/farmsim_process.h"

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

bool olderModel(std::string model) {
    std::ranges::transform(model, model.begin(), [](unsigned char c) { return std::toupper(c); });
    return std::regex_search(model, std::regex("S9|T9|T17|S17|L3"));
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
    Json stats;                       // the raw "stats" reply, to compare with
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
    auto stats = co_await miner->sendReadCGminerCommand("stats", Json());
    r.stats = stats ? *stats : Json();
    co_return r;
}

TEST_F(Farm, DetectsEveryStockMinerAndReadsWhatTheFarmServes) {
    const auto& miners = farm_->miners();
    ASSERT_EQ(miners.size(), 20u);
    const auto readings = testing_support::runCoroutine(
        [&]() -> asio::awaitable<std::vector<Readings>> {
            std::vector<Readings> all;
            for (const auto& listed : miners) {
                auto miner =
                    co_await cgminer::NewCGMiner(listed.address, 4028, "root", "root", 5s, 5s);
                auto expected = cgminer::factoryColumn();
                if (olderModel(listed.model)) {
                    cgminer::bindOlderModelVariants(expected);
                }
                EXPECT_TRUE(miner->table() == expected) << listed.address << " " << listed.model;
                auto readings = co_await readEverything(miner);
                all.push_back(std::move(readings));
            }
            co_return all;
        }(),
        2);

    std::set<std::string> models;
    for (std::size_t i = 0; i < miners.size(); ++i) {
        const auto& listed = miners[i];
        const auto& r = readings[i];
        const auto served = state(listed.address);
        SCOPED_TRACE(listed.address + " " + listed.model);
        models.insert(listed.model);
        EXPECT_EQ(r.deviceType, listed.model);
        EXPECT_EQ(r.mac, listed.mac);
        EXPECT_FALSE(r.firmware.empty());
        EXPECT_TRUE(std::regex_match(r.uptime, std::regex("(\\d+[wdhm] )*\\d+s"))) << r.uptime;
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

        // The boards as the "stats" reply lists them: every chain whose rate is neither "0" nor
        // empty.
        const auto& block = r.stats["STATS"][1];
        std::vector<float> rates;
        for (int n = 1; n <= 16; ++n) {
            const auto rate = block.find("chain_rate" + std::to_string(n));
            if (rate == block.end() || (rate->is_string() && (*rate == "0" || *rate == ""))) {
                continue;
            }
            rates.push_back(static_cast<float>(
                rate->is_string() ? std::stod(rate->get<std::string>()) : rate->get<double>()));
        }
        ASSERT_EQ(r.chains.size(), rates.size());
        ASSERT_FALSE(r.chains.empty());
        for (std::size_t c = 0; c < rates.size(); ++c) {
            EXPECT_EQ(r.chains[c].Index, static_cast<std::int16_t>(c));
            // The farm's rates wander a little between two replies.
            EXPECT_NEAR(r.chains[c].Rate, rates[c], rates[c] * 0.02);
            EXPECT_GT(r.chains[c].TempBoard, 0);
        }
        EXPECT_FALSE(r.chips.empty());
        EXPECT_EQ(r.chips.size(), r.chipsTemp.size());
        EXPECT_FALSE(r.fans.empty());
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
