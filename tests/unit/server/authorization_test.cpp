// Authorising API tokens against the fake cloud.

#include <nlohmann/json.hpp>

#include "cloud_suite.h"
#include "service_fixture.h"
#include "support/prerequisite.h"

namespace {

using server_test::kGoodToken;
using server_test::kUnknownToken;

class Authorization : public server_test::CloudServiceTest {
  protected:
    void SetUp() override {
        CloudServiceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        start();
    }

    httplib::Result authorize(const std::string& body) {
        return send("POST", "/api/v1/devices/authorization", body);
    }
};

TEST_F(Authorization, StoresTheTokenWithItsWorkspaceAndOpensASession) {
    const auto answer = authorize(std::string(R"({"Token":")") + kGoodToken + "\"}");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "{\"message\":\"Authorization successful.\"}\n");
    const auto cookie = answer->get_header_value("Set-Cookie");
    EXPECT_TRUE(cookie.starts_with("vetra_session=")) << cookie;
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
    const auto id = cookie.substr(14, cookie.find(';') - 14);
    EXPECT_EQ(sessions.keyOf(id), kGoodToken);

    const auto tokens = store->GetTokens();
    ASSERT_EQ(tokens.tokens.size(), 1U);
    EXPECT_EQ(tokens.tokens[0].Key, kGoodToken);
    EXPECT_EQ(tokens.tokens[0].Name, "North Farm");
    const auto checks = cloudProcess->requests("check-token");
    ASSERT_EQ(checks.size(), 1U);
    EXPECT_EQ(checks[0]["apiToken"], kGoodToken);

    // Authorising again opens a new session without a second row.
    const auto again = authorize(std::string(R"({"token":")") + kGoodToken + "\"}");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
    EXPECT_NE(again->get_header_value("Set-Cookie"), cookie);
    EXPECT_EQ(store->GetTokens().tokens.size(), 1U);
}

TEST_F(Authorization, RefusedRequests) {
    struct Case {
        std::string body;
        int status;
        std::string answer;
        std::string logged;
    };
    const Case cases[] = {
        {std::string(R"({"token":")") + kUnknownToken + "\"}", 403,
         R"({"message":"Invalid API key"})",
         "Authorization failed: Network error. Bad HTTP status: 401"},
        {R"({"token":""})", 400, R"({"message":"API key is required"})", "API key is missing"},
        {R"({"key":"x"})", 400, R"({"message":"API key is required"})", "API key is missing"},
        {R"({"token":)", 400, R"({"message":"Invalid JSON format"})",
         "Error unmarshalling request body: "},
        {R"({"token":42})", 400, R"({"message":"Invalid JSON format"})",
         "Error unmarshalling request body: "},
    };
    for (const auto& c : cases) {
        const auto answer = authorize(c.body);
        ASSERT_TRUE(answer) << c.body;
        EXPECT_EQ(answer->status, c.status) << c.body;
        EXPECT_EQ(answer->body, c.answer + "\n") << c.body;
        EXPECT_FALSE(answer->has_header("Set-Cookie")) << c.body;
        EXPECT_TRUE(log.contains(c.logged)) << c.body;
    }
    EXPECT_TRUE(store->GetTokens().tokens.empty());
    EXPECT_EQ(cloudProcess->requests("check-token").size(), 1U);
}

// A cloud that cannot be reached is not a refused key: the answer says which it is.
TEST_F(Authorization, AnUnreachableCloudIsToldApartFromARefusedKey) {
    server_test::CloudLink unreachable(loop.executor(), "http://127.0.0.1:1");
    deps.cloud = unreachable.get();
    start();
    const auto answer = authorize(std::string(R"({"token":")") + kGoodToken + "\"}");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 503);
    const auto message = nlohmann::json::parse(answer->body)["message"].get<std::string>();
    EXPECT_TRUE(message.starts_with("The cloud service cannot be reached: ")) << message;
    EXPECT_NE(message.find("127.0.0.1"), std::string::npos) << message;
    EXPECT_TRUE(store->GetTokens().tokens.empty());
}

}  // namespace
