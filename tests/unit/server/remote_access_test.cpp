// Who may open a session from another computer: only with a key the hub already has, or from a
// session that already holds one; the first key only from this computer. Requests are handed to
// the router with the address they would come from.

#include <nlohmann/json.hpp>

#include "cloud_suite.h"
#include "server/endpoints.h"
#include "server/router.h"
#include "service_fixture.h"
#include "support/prerequisite.h"

namespace {

using server_test::kGoodToken;
using server_test::kOtherToken;

// Hands requests straight to the router with a chosen sender address, so one process can play both
// the hub's own computer and another one. Sign-in goes through the authorization route, whose
// session cookie is then sent with later requests to see what it opens. The token store and the
// cloud's request record show whether a refused sign-in left any trace. Keys are removed by
// numeric id, and ids follow the order of storing, so the order of the storeToken calls matters.
constexpr char kRemote[] = "192.0.2.50";
// Compared as a whole body, trailing newline included. The text is the same whether the hub has no
// key yet or has somebody else's.
constexpr char kRefusal[] =
    "{\"message\":\"This API key is not known to the hub yet: add it on the hub's own computer, or "
    "sign in with a key the hub already has first\"}\n";

class RemoteAccess : public server_test::CloudServiceTest {
  protected:
    // Runs once, so the tests share this cloud process. The cloud knows both tokens; when the
    // second one is refused, that is the hub's own rule and not an invalid key.
    static void SetUpTestSuite() {
        // Two workspaces of the same cloud: the hub's owner and somebody else on the network.
        startCloud({"--token", std::string(kGoodToken) + ":North Farm", "--token",
                    std::string(kOtherToken) + ":Intruder"});
    }

    void SetUp() override {
        CloudServiceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        endpoints = std::make_unique<server::Endpoints>(deps);
        // The name matches the Host header that send() adds; with another name the requests would
        // be turned away for their host before any key mattered. The router refers to `endpoints`,
        // which is declared first and so destroyed after it.
        router = std::make_unique<server::Router>(*endpoints, "farmbox");
    }

    server::Response send(const std::string& from, const std::string& method,
                          const std::string& path, const std::string& body = "",
                          const server::HeaderFields& headers = {}) {
        server::Request request{.method = method,
                                .path = path,
                                .headers = headers,
                                .body = body,
                                .remoteAddress = from};
        request.headers.emplace_back("Host", "farmbox:8081");
        server::Response response;
        // A request can be settled by its head alone, and then handle() must not run for it.
        if (auto early = router->answerHead(request)) {
            return *early;
        }
        router->handle(request, response);
        return response;
    }
    server::Response authorize(const std::string& from, const std::string& key,
                               const server::HeaderFields& headers = {}) {
        return send(from, "POST", "/api/v1/devices/authorization",
                    std::string(R"({"token":")") + key + "\"}", headers);
    }
    // Keeps the part before the first semicolon, which is what a browser sends back:
    // "vetra_session=abc; Path=/" becomes "vetra_session=abc".
    static std::string sessionOf(const server::Response& response) {
        const auto cookie = response.header("Set-Cookie");
        return cookie.substr(0, cookie.find(';'));
    }

    std::unique_ptr<server::Endpoints> endpoints;
    std::unique_ptr<server::Router> router;
};

TEST_F(RemoteAccess, TheFirstKeyIsAddedOnlyFromThisComputer) {
    const auto remote = authorize(kRemote, kGoodToken);
    EXPECT_EQ(remote.status, 403);
    EXPECT_EQ(remote.body, kRefusal);
    EXPECT_FALSE(remote.hasHeader("Set-Cookie"));
    EXPECT_TRUE(store->GetTokens().tokens.empty());
    // The refusal comes before the cloud is asked about the key, so the answer does not reveal
    // whether the key is valid.
    EXPECT_TRUE(cloudProcess->requests("check-token").empty());

    const auto local = authorize("127.0.0.1", kGoodToken);
    EXPECT_EQ(local.status, 200);
    EXPECT_EQ(store->GetTokens().tokens.size(), 1U);
}

TEST_F(RemoteAccess, AnotherWorkspacesKeyCannotTakeTheHubOver) {
    storeToken(kGoodToken);
    const auto intruder = authorize(kRemote, kOtherToken);
    EXPECT_EQ(intruder.status, 403);
    EXPECT_EQ(intruder.body, kRefusal);
    EXPECT_FALSE(intruder.hasHeader("Set-Cookie"));
    EXPECT_EQ(store->GetTokens().tokens.size(), 1U);
    // Nor do its key or a made-up session open anything.
    for (const auto& headers : std::vector<server::HeaderFields>{
             {{"X-API-TOKEN", kOtherToken}},
             {{"Cookie", std::string("vetra_session=") + std::string(64, 'a')}}}) {
        // The made-up session has 64 characters like a real one, so its length is not what gives
        // it away.
        EXPECT_EQ(send(kRemote, "GET", "/api/v1/list_tokens", "", headers).status, 401);
        EXPECT_EQ(send(kRemote, "GET", "/api/v1/devices/list", "", headers).status, 401);
    }

    // The owner, from another computer, with the key the hub has.
    const auto owner = authorize(kRemote, kGoodToken);
    EXPECT_EQ(owner.status, 200);
    const auto session = sessionOf(owner);
    const auto tokens = send(kRemote, "GET", "/api/v1/list_tokens", "", {{"Cookie", session}});
    EXPECT_EQ(tokens.status, 200);
    // A signed-in owner gets the stored keys in full, which is why the 401 for this route above
    // matters.
    EXPECT_NE(tokens.body.find(kGoodToken), std::string::npos);
}

TEST_F(RemoteAccess, ASignedInSessionMayAddAnotherKey) {
    storeToken(kGoodToken);
    const auto session = sessionOf(authorize(kRemote, kGoodToken));
    const auto added = authorize(kRemote, kOtherToken, {{"Cookie", session}});
    EXPECT_EQ(added.status, 200);
    EXPECT_EQ(store->GetTokens().tokens.size(), 2U);
    // So may a request that carries a stored key.
    ASSERT_TRUE(store->DeleteToken(2));
    // The second key was stored under id 2 and has just been deleted, so this adds it anew,
    // vouched for by the header and without a cookie.
    const auto byHeader = authorize(kRemote, kOtherToken, {{"X-API-TOKEN", kGoodToken}});
    EXPECT_EQ(byHeader.status, 200);
}

TEST_F(RemoteAccess, RemovingAKeyEndsItsSessionsEvenWhenTheKeyComesBack) {
    storeToken(kGoodToken);
    // Stored second and therefore id 2, the id removed below.
    storeToken(kOtherToken, "South Farm");
    const auto removedKeys = sessionOf(authorize(kRemote, kOtherToken));
    // A session of the key that stays, to show that the removal ends only the sessions of the
    // removed key.
    const auto keptKeys = sessionOf(authorize(kRemote, kGoodToken));
    // Proves that the cookie worked beforehand; otherwise the 401 at the end would say nothing
    // about the removal.
    ASSERT_EQ(send(kRemote, "GET", "/api/v1/devices/list", "", {{"Cookie", removedKeys}}).status,
              200);

    const auto removed = send("127.0.0.1", "DELETE", "/api/v1/remove_token", R"({"id":2})");
    ASSERT_EQ(removed.status, 200);
    // The key is stored again from this computer: the old cookie stays dead.
    ASSERT_EQ(authorize("127.0.0.1", kOtherToken).status, 200);
    // With both keys stored again, the 401 below cannot come from a missing key: the session
    // itself must have ended.
    ASSERT_EQ(store->GetTokens().tokens.size(), 2U);
    EXPECT_EQ(send(kRemote, "GET", "/api/v1/devices/list", "", {{"Cookie", removedKeys}}).status,
              401);
    EXPECT_EQ(send(kRemote, "GET", "/api/v1/devices/list", "", {{"Cookie", keptKeys}}).status, 200);
}

}  // namespace
