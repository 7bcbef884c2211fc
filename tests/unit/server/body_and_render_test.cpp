// How request bodies are read and answers are written.

#include <gtest/gtest.h>

#include "server/renderer.h"
#include "server/request_body.h"

namespace {

using server::BodyReader;
using server::Json;

TEST(BodyReader, MatchesKeysWithoutRegardToCaseAndIgnoresUnknownOnes) {
    struct Case {
        const char* body;
        std::string token;
    };
    const Case cases[] = {
        {R"({"token":"a"})", "a"},
        {R"({"Token":"a"})", "a"},
        {R"({"TOKEN":"a","extra":[1,2]})", "a"},
        {R"({"token":"a","Token":"b"})", "b"},  // the last matching member wins
        {R"({"token":null})", ""},
        {"null", ""},
        {"{}", ""},
    };
    for (const auto& c : cases) {
        BodyReader body(c.body);
        EXPECT_EQ(body.root().text("token"), c.token) << c.body;
        EXPECT_FALSE(body.error()) << c.body;
    }
}

TEST(BodyReader, AWrongTypeEmptiesItsFieldAndKeepsTheRest) {
    BodyReader body(R"({"id":"7","login":"root","devices":[{"ip":"10.0.0.1"},{"ip":5}]})");
    const auto root = body.root();
    EXPECT_EQ(root.integer("id"), 0);
    EXPECT_EQ(root.text("login"), "root");
    const auto items = root.objects("devices");
    ASSERT_EQ(items.size(), 2U);
    EXPECT_EQ(items[0].text("ip"), "10.0.0.1");
    EXPECT_EQ(items[1].text("ip"), "");
    ASSERT_TRUE(body.error());
    EXPECT_NE(body.error()->message.find("\"id\""), std::string::npos) << body.error()->message;
}

TEST(BodyReader, TextThatIsNotAnObjectIsAnError) {
    for (const char* text : {"", "{", "[1]", "\"token\"", "{\"token\":\"a\"} x"}) {
        BodyReader body(text);
        EXPECT_TRUE(body.error()) << text;
        EXPECT_EQ(body.root().text("token"), "") << text;
    }
}

TEST(BodyReader, NumbersOutOfRangeAreADecodingError) {
    for (const char* text : {R"({"id":1e400})", R"({"config":{"id":-1e999}})"}) {
        BodyReader body(text);
        EXPECT_TRUE(body.error()) << text;
        EXPECT_EQ(body.root().integer("id"), 0) << text;
    }
}

TEST(BodyReader, IntegersMustBeWholeNumbers) {
    BodyReader whole(R"({"id":42,"big":9223372036854775807})");
    EXPECT_EQ(whole.root().integer("id"), 42);
    EXPECT_EQ(whole.root().integer("big"), INT64_MAX);
    EXPECT_FALSE(whole.error());
    for (const char* text : {R"({"id":1.5})", R"({"id":18446744073709551615})", R"({"id":true})"}) {
        BodyReader body(text);
        EXPECT_EQ(body.root().integer("id"), 0) << text;
        EXPECT_TRUE(body.error()) << text;
    }
}

TEST(Renderer, WritesCompactJsonWithPageSafeEscapes) {
    const Json document{{"message", "<b>&\u2028\u2029</b>"}, {"list", nullptr}, {"n", 1.5}};
    EXPECT_EQ(server::encodeJSON(document),
              R"({"message":"\u003cb\u003e\u0026\u2028\u2029\u003c/b\u003e","list":null,"n":1.5})");
    EXPECT_EQ(server::encodeJSON(Json{{"bad", std::string("\xff")}}), "{\"bad\":\"\xEF\xBF\xBD\"}");
}

TEST(Renderer, EmptyListsAreNull) {
    EXPECT_EQ(server::listOrNull(std::vector<int>{}), Json(nullptr));
    EXPECT_EQ(server::listOrNull(std::vector<int>{1, 2}).dump(), "[1,2]");
}

TEST(Renderer, StatusIsTheOneSetBeforeRendering) {
    server::Request request;
    server::Response response;
    server::Exchange exchange{request, response};
    exchange.setStatus(403);
    server::renderJSON(exchange, Json{{"message", "Invalid API key"}});
    EXPECT_EQ(response.status, 403);
    EXPECT_EQ(response.body, "{\"message\":\"Invalid API key\"}\n");
    EXPECT_EQ(response.header("content-type"), "application/json");

    server::Response plain;
    server::plainError(plain, "File not found", 404);
    EXPECT_EQ(plain.status, 404);
    EXPECT_EQ(plain.body, "File not found\n");
    EXPECT_EQ(plain.header("Content-Type"), "text/plain; charset=utf-8");
}

TEST(RequestTarget, PathIsDecodedAndLosesItsQuery) {
    struct Case {
        const char* target;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"/", "/"},
        {"/assets/a.js?v=2", "/assets/a.js"},
        {"/api/v1/devices/%6Cist", "/api/v1/devices/list"},
        {"/a%20b#top", "/a b"},
        {"/bad%2", std::nullopt},
        {"/bad%zz", std::nullopt},
        {"http://evil.example/", std::nullopt},
        {"*", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(server::pathOfTarget(c.target), c.path) << c.target;
    }
}

}  // namespace
