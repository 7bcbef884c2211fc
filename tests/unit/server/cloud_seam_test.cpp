// The cloud seam as the agent fills it, the transport's REST client, against the fake cloud.

#include <gtest/gtest.h>

#include <algorithm>

#include "cloud_client.h"
#include "server/loop_bridge.h"
#include "service_fixture.h"
#include "support/prerequisite.h"
#include "transport/rest/api_client.h"

namespace {

using server_test::kGoodToken;

TEST(CloudSeam, TheRestClientAnswersEveryCall) {
    const auto cloudProcess = server_test::northFarmCloud(kGoodToken);
    // Checked before `started()`, so that an absent prerequisite is reported as such and not as a
    // failed start.
    VETRA_REQUIRE_PRESENT(cloudProcess->missing());
    ASSERT_TRUE(cloudProcess->started()) << cloudProcess->failure();
    server_test::Loop loop;
    transport::MinerTypesCache cache;
    transport::ApiClient client(
        cloudProcess->restUrl(),
        transport::makeCloudHttp(loop.executor(), {.baseUrl = cloudProcess->restUrl()}), cache);
    // The calls below go through the interface, so they exercise what the service sees and not the
    // client's own type.
    server::CloudApi& cloud = client;
    // Runs one coroutine on the loop and hands its result back to the test thread, which lets the
    // test read as plain sequential calls.
    const auto on = [&](auto task) {
        return server::awaitOnLoop(loop.executor(), std::move(task));
    };

    const auto checked = on(cloud.authorizationCheck(kGoodToken));
    ASSERT_TRUE(checked) << checked.error().message;
    EXPECT_EQ(checked->Message, "Authorization successful.");
    EXPECT_EQ(checked->WorkspaceName, "North Farm");
    const auto refused = on(cloud.authorizationCheck(server_test::kUnknownToken));
    ASSERT_FALSE(refused);
    // The refusal arrives as an error whose text names the status, not as an `AuthorizationResult`
    // with another message.
    EXPECT_EQ(refused.error().message, "Network error. Bad HTTP status: 401");

    const auto types = on(cloud.getMinerTypes());
    ASSERT_TRUE(types);
    EXPECT_EQ(types->front().Code, "antminer_s9");
    // The Whatsminer types come through with the others.
    EXPECT_TRUE(std::any_of(types->begin(), types->end(),
                            [](const auto& type) { return type.Title == "Whatsminer M60S"; }));

    const auto created = on(cloud.createDevice(kGoodToken, "antminer_s9", R"({"mac":"unknown"})"));
    ASSERT_TRUE(created) << created.error().message;
    EXPECT_GT(created->DeviceID, 0);
    EXPECT_FALSE(created->JWToken.empty());
    // Uses the identifier the cloud has just given out, so the removal names a miner that exists
    // there.
    const auto removed = on(cloud.removeDevice(kGoodToken, created->DeviceID));
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->Message, "Miner deleted.");
    const auto withoutToken = on(cloud.removeDevice("", 999));
    ASSERT_FALSE(withoutToken);
    // `back()` picks the latest destroy request, since the removal above was recorded too. Null
    // means that the empty token was not sent as an empty header value.
    EXPECT_TRUE(cloudProcess->requests("destroy").back()["apiToken"].is_null());
}

}  // namespace
