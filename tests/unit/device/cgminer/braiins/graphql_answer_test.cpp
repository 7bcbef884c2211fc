// What a GraphQL answer gives: its data, or a failure with the message of each error.

#include "device/cgminer/braiins/graphql_answer.h"

#include <gtest/gtest.h>

namespace {

using cgminer::graphql::decodeAnswer;
using cgminer::graphql::isUnauthorized;

// Checks how decodeAnswer turns a URL, an HTTP status and a body into a data object or a failure,
// and which failures isUnauthorized picks out as a call for a new login. Nothing is sent: the URL
// only appears in the texts of failures that concern the answer as a whole, such as status 502.
constexpr auto kUrl = "http://10.0.0.2/graphql";

TEST(GraphqlAnswer, DataOrTheFailureOfEachOutcome) {
    struct Case {
        const char* name;
        long status;
        const char* body;
        const char* data;   // the data as JSON, or nullptr for a failure
        const char* error;  // the failure's text
    };
    // Missing or null data gives an empty object, not a failure, and so callers must expect absent
    // members. The status outranks the body: 502 fails even with valid data. An error without a
    // message is shown as its own JSON.
    const Case cases[] = {
        {"data", 200, R"({"data":{"bos":{"macAddress":"A"}}})", R"({"bos":{"macAddress":"A"}})",
         ""},
        {"null data", 200, R"({"data":null})", "{}", ""},
        {"no data", 200, "{}", "{}", ""},
        {"empty errors", 200, R"({"data":{"a":1},"errors":[]})", R"({"a":1})", ""},
        {"errors", 200,
         R"({"data":null,"errors":[{"message":"Unauthorized access","path":["bos"]},{"message":"second"}]})",
         nullptr, "Unauthorized access; second"},
        {"error without message", 200, R"({"errors":[{"code":7}]})", nullptr, R"({"code":7})"},
        {"status", 502, R"({"data":{}})", nullptr, R"(Post "http://10.0.0.2/graphql": status 502)"},
        {"not JSON", 200, "<html>", nullptr,
         R"(Post "http://10.0.0.2/graphql": the answer is not a JSON object)"},
        {"data not an object", 200, R"({"data":[1]})", nullptr,
         R"(Post "http://10.0.0.2/graphql": the answer's data is not an object)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = decodeAnswer(kUrl, c.status, c.body);
        if (c.data != nullptr) {
            ASSERT_TRUE(answer.has_value()) << answer.error().error.message;
            EXPECT_EQ(answer->dump(), c.data);
        } else {
            ASSERT_FALSE(answer.has_value());
            EXPECT_EQ(answer.error().error.message, c.error);
        }
    }
}

TEST(GraphqlAnswer, OnlyTheUnauthorizedMessageAsksForALogin) {
    const auto expired =
        decodeAnswer(kUrl, 200, R"({"errors":[{"message":"Unauthorized access"}]})");
    ASSERT_FALSE(expired.has_value());
    EXPECT_TRUE(isUnauthorized(expired.error()));
    // A shorter, similar message must not match.
    const auto other = decodeAnswer(kUrl, 200, R"({"errors":[{"message":"Unauthorized"}]})");
    ASSERT_FALSE(other.has_value());
    EXPECT_FALSE(isUnauthorized(other.error()));
    // The same words as a plain body under status 401 fail because of the status, so they do not
    // ask for a login.
    const auto status = decodeAnswer(kUrl, 401, "Unauthorized access");
    ASSERT_FALSE(status.has_value());
    EXPECT_FALSE(isUnauthorized(status.error()));
}

}  // namespace
