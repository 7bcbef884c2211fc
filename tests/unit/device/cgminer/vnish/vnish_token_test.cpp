// The bearer token against simulated miners: one unlock at detection, exactly one renewal and
// one resend per 401, a wrong password, and a stock Antminer that must never see a password
// sent to /api/v1/unlock.

#include <gtest/gtest.h>

#include "device/cgminer/cgminer.h"
#include "support/log_capture.h"
#include "unit/device/cgminer/vnish/vnish_farm.h"

namespace {

using cgminer::Cgminer;
using cgminer::Json;
using vnish_test::VnishFarm;
using namespace std::chrono_literals;

constexpr auto kMiner = "127.0.17.101";
constexpr auto kLocked = "127.0.17.102";
constexpr auto kStock = "127.0.17.103";

class VnishToken : public vnish_test::FarmTest<VnishToken> {
  public:
    static std::vector<Json> miners() {
        return {{{"address", kMiner}, {"model", "Antminer S21 Pro"}},
                {{"address", kLocked}, {"model", "Antminer S21 Pro"}, {"password", "s3cret"}},
                {{"address", kStock}, {"family", "stock"}, {"model", "Antminer S19j Pro"}}};
    }

  protected:
    template <class T>
    static T withMiner(const std::string& address, const std::string& password,
                       std::function<asio::awaitable<T>(Cgminer&)> use) {
        return vnish_test::withDetectedMiner<T>(address, password, std::move(use));
    }
};

std::string outcome(const common::Result<interfaces::NetworkConfig>& read) {
    return read ? "read " + read->Hostname : read.error().message;
}

std::string authorizationOf(const Json& entry) {
    return entry.value(Json::json_pointer("/headers/authorization"), std::string());
}

TEST_F(VnishToken, A401IsMetByOneUnlockAndOneResendWithTheNewTokenOnly) {
    const auto before = farm_->state(kMiner)["unlockCalls"].get<int>();
    std::vector<std::vector<std::string>> rounds;
    std::vector<std::string> reads;
    std::vector<std::string> tokens;
    withMiner<bool>(kMiner, "admin", [&](Cgminer& miner) -> asio::awaitable<bool> {
        auto first = co_await miner.GetNetworkStats();
        reads.push_back(outcome(first));
        long mark = farm_->lastRequest(kMiner);

        // The miner forgets its sessions: one renewal, one resend.
        farm_->patch(kMiner, {{"expireTokens", true}});
        const auto oldToken = miner.bearerToken();
        auto renewed = co_await miner.GetNetworkStats();
        reads.push_back(outcome(renewed));
        rounds.push_back(farm_->routes(kMiner, mark));
        const auto log = farm_->requests(kMiner, mark);
        tokens = {authorizationOf(log.front()), authorizationOf(log.back())};
        tokens.push_back(miner.bearerToken() == oldToken ? "unchanged" : "renewed");

        // Every token refused: the resend's 401 ends the read; a command fails with it.
        farm_->patch(kMiner, {{"rejectTokens", true}});
        mark = farm_->lastRequest(kMiner);
        auto refused = co_await miner.GetNetworkStats();
        reads.push_back(outcome(refused));
        auto stop = co_await miner.StopMining();
        reads.push_back(stop ? "stopped" : stop.error().message);
        rounds.push_back(farm_->routes(kMiner, mark));
        farm_->patch(kMiner, {{"rejectTokens", false}});
        co_return true;
    });

    ASSERT_EQ(rounds.size(), 2u);
    EXPECT_EQ(rounds[0],
              (std::vector<std::string>{"GET /api/v1/settings 401", "POST /api/v1/unlock 200",
                                        "GET /api/v1/settings 200"}));
    EXPECT_EQ(rounds[1], (std::vector<std::string>{
                             "GET /api/v1/settings 401", "POST /api/v1/unlock 200",
                             "GET /api/v1/settings 401", "POST /api/v1/mining/pause 401",
                             "POST /api/v1/unlock 200", "POST /api/v1/mining/pause 401"}));
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_NE(tokens[0], tokens[1]);
    EXPECT_TRUE(tokens[1].starts_with("Bearer ")) << tokens[1];
    EXPECT_EQ(tokens[2], "renewed");
    // The second 401's empty body is read as the answer: not a JSON object.
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_EQ(reads[0], "read Antminer");
    EXPECT_EQ(reads[1], "read Antminer");
    EXPECT_TRUE(reads[2].starts_with("[json.exception.parse_error")) << reads[2];
    EXPECT_EQ(reads[3], "vnishPostQuery /api/v1/mining/pause: HTTP status 401");
    // Detection unlocked once; the two renewals and the command's renewal add three.
    EXPECT_EQ(farm_->state(kMiner)["unlockCalls"].get<int>() - before, 4);
}

TEST_F(VnishToken, AWrongPasswordKeepsTheVnishTableAndChecksFalse) {
    test_support::LogCapture log;
    struct Seen {
        common::Result<std::string> model;
        common::Result<bool> check;
        std::string token;
    };
    const auto seen =
        withMiner<Seen>(kLocked, "admin", [](Cgminer& miner) -> asio::awaitable<Seen> {
            Seen result;
            result.model = co_await miner.GetDeviceType();
            result.check = co_await miner.CheckPassword();
            result.token = miner.bearerToken();
            co_return result;
        });
    EXPECT_EQ(seen.model, "Antminer S21 Pro");
    EXPECT_EQ(seen.check, std::unexpected(common::Error{"invalid password"}));
    EXPECT_EQ(seen.token, "");
    EXPECT_TRUE(log.contains("Cgminer, vnishUpdateBearerToken token not found"));
    EXPECT_FALSE(log.contains("admin"));

    const auto good = withMiner<common::Result<bool>>(
        kLocked, "s3cret", [](Cgminer& miner) -> asio::awaitable<common::Result<bool>> {
            co_return co_await miner.CheckPassword();
        });
    EXPECT_EQ(good, true);
}

TEST_F(VnishToken, AStockAntminerIsNeverSentAPasswordToUnlock) {
    const auto model = withMiner<common::Result<std::string>>(
        kStock, "root", [](Cgminer& miner) -> asio::awaitable<common::Result<std::string>> {
            co_return co_await miner.GetDeviceType();
        });
    EXPECT_EQ(model, "Antminer S19j Pro");
    bool askedForInfo = false;
    for (const auto& entry : farm_->requests(kStock)) {
        if (entry.value("port", "") != "web") {
            continue;
        }
        EXPECT_NE(entry.value("path", ""), "/api/v1/unlock") << entry.dump();
        EXPECT_EQ(entry.value("body", "").find("root"), std::string::npos) << entry.dump();
        if (entry.value("path", "") == "/api/v1/info") {
            // The web server's Digest challenge, not a VNish 401.
            askedForInfo = entry.value("status", 0) == 401;
        }
    }
    EXPECT_TRUE(askedForInfo);
}

}  // namespace
