// The REST client against the fake cloud over verified TLS: a device's life from token check to
// removal.

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <set>

#include "support/fakecloud.h"
#include "support/prerequisite.h"
#include "test_loop.h"
#include "transport/rest/api_client.h"

namespace {

using namespace transport::testing;
const std::string kRestApiToken = "5f0c6a1e-2b7d-4e8f-9a3c-1d2e3f4a5b6c";

// The fake cloud over TLS with one API token, and REST clients of it on a test loop.
class RestFakeCloud : public ::testing::Test {
  protected:
    void SetUp() override {
        cloud_ = std::make_unique<test_support::FakeCloud>(
            std::vector<std::string>{"--tls", "--token", kRestApiToken + ":North farm"});
        VETRA_REQUIRE_PRESENT(cloud_->missing());
        ASSERT_TRUE(cloud_->started()) << cloud_->failure();
    }

    // A client with `settings` (its base URL the cloud's).
    transport::ApiClient client(transport::CloudSettings settings) {
        settings.baseUrl = cloud_->restUrl();
        return transport::ApiClient(settings.baseUrl,
                                    transport::makeCloudHttp(loop.executor(), settings), cache);
    }

    TestLoop loop;
    transport::MinerTypesCache cache;
    std::unique_ptr<test_support::FakeCloud> cloud_;
};

TEST_F(RestFakeCloud, RegistersReportsAndRemovesADevice) {
    auto api = client({.caFile = cloud_->caFile()});

    EXPECT_EQ(loop.run(api.authorizationCheck(kRestApiToken)).value(),
              (transport::AuthorizationResult{"Authorization successful.", "North farm"}));
    testing::internal::CaptureStdout();
    auto unknown = loop.run(api.authorizationCheck("00000000-0000-0000-0000-000000000000"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Bad HTTP status:  {\"message\":\"Unauthenticated.\"}\n");
    EXPECT_EQ(unknown.error().message, "Network error. Bad HTTP status: 401");

    auto types = loop.run(api.getMinerTypes()).value();
    std::vector<std::string> codes;
    for (const auto& type : types) {
        codes.push_back(type.Code);
    }
    EXPECT_EQ(std::count(codes.begin(), codes.end(), "whatsminer_m30s"), 1);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), "whatsminer_m50s_pp"), 1);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), "whatsminer_m60"), 1);
    EXPECT_EQ(codes.front(), "antminer_s9");

    const std::string payload = R"({"mac":"aa:bb:cc:dd:ee:01","ip":"127.0.0.2"})";
    auto created = loop.run(api.createDevice(kRestApiToken, "antminer_s19", payload));
    ASSERT_TRUE(created) << created.error().message;
    EXPECT_GT(created->DeviceID, 0);
    EXPECT_FALSE(created->JWToken.empty());
    // The same MAC again: the cloud refuses it and names the miner it has, which comes back as
    // that miner.
    auto duplicate = loop.run(api.createDevice(kRestApiToken, "antminer_s19", payload));
    ASSERT_TRUE(duplicate) << duplicate.error().message;
    EXPECT_EQ(*duplicate,
              (transport::CreateDeviceResult{
                  .DeviceID = created->DeviceID, .JWToken = created->JWToken, .Existing = true}));
    EXPECT_EQ(cloud_->requests("create").back()["status"], 422);

    EXPECT_EQ(loop.run(api.sendState(kRestApiToken, created->DeviceID, payload)).value().Message,
              "Miner state updated.");
    auto reports = cloud_->control("GET", "/miners/" + std::to_string(created->DeviceID));
    EXPECT_EQ(reports["reports"].size(), 1u) << reports.dump();
    EXPECT_EQ(loop.run(api.removeDevice(kRestApiToken, created->DeviceID)).value().Message,
              "Miner deleted.");
}

// A farm's devices report at the same moment: the reports go a few at a time over the same kept
// TLS connections instead of each on a connection (and handshake) of its own.
TEST_F(RestFakeCloud, ReportsSentTogetherTakeTurnsOnAFewKeptConnections) {
    auto api = client({.caFile = cloud_->caFile(), .maxInFlight = 3});
    const std::string payload = R"({"mac":"aa:bb:cc:dd:ee:02","ip":"127.0.0.3"})";
    auto created = loop.run(api.createDevice(kRestApiToken, "antminer_s19", payload));
    ASSERT_TRUE(created) << created.error().message;
    // Each report is held a moment by the cloud, so that those sent together overlap there.
    cloud_->control("POST", "/faults",
                    {{"target", "rest"},
                     {"match", {{"endpoint", "update"}}},
                     {"action", {{"delayMs", 40}}},
                     {"always", true}});

    constexpr int kReports = 24;
    std::vector<std::future<common::Result<transport::SendStatsResult>>> sent;
    for (int i = 0; i < kReports; ++i) {
        sent.push_back(asio::co_spawn(loop.executor(),
                                      api.sendState(kRestApiToken, created->DeviceID, payload),
                                      asio::use_future));
    }
    for (auto& report : sent) {
        ASSERT_EQ(report.wait_for(20s), std::future_status::ready);
        const auto result = report.get();
        EXPECT_TRUE(result) << result.error().message;
    }

    const auto updates = cloud_->requests("update");
    ASSERT_EQ(updates.size(), static_cast<std::size_t>(kReports)) << updates.dump();
    std::set<int> connections;
    int mostAtOnce = 0;
    for (const auto& update : updates) {
        connections.insert(update["connection"].get<int>());
        mostAtOnce = std::max(mostAtOnce, update["inFlight"].get<int>());
    }
    EXPECT_EQ(mostAtOnce, 3);
    EXPECT_LE(connections.size(), 3u);
    // The create went out before, on one of the same connections.
    EXPECT_TRUE(connections.contains(cloud_->requests("create")[0]["connection"].get<int>()));
}

TEST_F(RestFakeCloud, AnUntrustedCertificateIsRefused) {
    auto api = client({});
    auto refused = loop.run(api.loadMinerTypes());
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.starts_with("Get \"" + cloud_->restUrl()))
        << refused.error().message;
    EXPECT_FALSE(cache.loaded());
}

}  // namespace
