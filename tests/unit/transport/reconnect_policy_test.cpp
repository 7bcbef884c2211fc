#include "transport/centrifugo/reconnect_policy.h"

#include <gtest/gtest.h>

#include "platform/build_settings.h"
#include "transport/centrifugo/endpoint.h"
#include "transport/centrifugo/protocol.h"
#include "transport/centrifugo/ws_url.h"

namespace {

namespace cf = transport::centrifugo;
using namespace std::chrono_literals;
constexpr auto kVersion1 = cf::ProtocolVersion::V1;
constexpr auto kVersion2 = cf::ProtocolVersion::V2;

TEST(ReconnectPolicy, CloseCodesDecideInV2) {
    struct Case {
        std::uint32_t code;
        bool reconnect;
    };
    const Case cases[] = {
        {0, true},    {1000, true}, {1006, true},  {3000, true},  {3001, true},
        {3005, true}, {3499, true}, {3500, false}, {3501, false}, {3999, false},
        {4000, true}, {4499, true}, {4500, false}, {4999, false}, {5000, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cf::linkEndFromClose(kVersion2, c.code, "why").reconnect, c.reconnect) << c.code;
        EXPECT_EQ(cf::linkEndFromPush(kVersion2, {.code = c.code}).reconnect, c.reconnect)
            << c.code;
    }
    EXPECT_EQ(cf::linkEndFromClose(kVersion2, 3500, "invalid token"),
              (cf::LinkEnd{.code = 3500, .reason = "invalid token", .reconnect = false}));
}

TEST(ReconnectPolicy, ReconnectFlagDecidesInV1) {
    struct Case {
        std::uint32_t code;
        const char* reason;
        cf::LinkEnd want;
    };
    const Case cases[] = {
        {3500,
         R"({"reason":"invalid token","reconnect":false})",
         {.code = 3500, .reason = "invalid token", .reconnect = false}},
        // The code does not matter in v1, only the flag.
        {3001,
         R"({"reason":"shutdown","reconnect":true})",
         {.code = 3001, .reason = "shutdown", .reconnect = true}},
        {4500,
         R"({"reason":"custom","reconnect":true})",
         {.code = 4500, .reason = "custom", .reconnect = true}},
        {1006, "", {.code = 1006, .reason = "", .reconnect = true}},
        {3000, "plain words", {.code = 3000, .reason = "plain words", .reconnect = true}},
        {3000,
         R"({"reason":"no flag"})",
         {.code = 3000, .reason = R"({"reason":"no flag"})", .reconnect = true}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cf::linkEndFromClose(kVersion1, c.code, c.reason), c.want) << c.reason;
    }
    EXPECT_FALSE(cf::linkEndFromPush(kVersion1, {.code = 3001, .reconnect = false}).reconnect);
    EXPECT_TRUE(cf::linkEndFromPush(kVersion1, {.code = 3500}).reconnect);
}

TEST(ReconnectPolicy, ConnectErrors) {
    EXPECT_TRUE(
        cf::reconnectAfterConnectError(kVersion2, {.code = 109, .message = "token expired"}));
    EXPECT_TRUE(cf::reconnectAfterConnectError(kVersion2, {.code = 100, .temporary = true}));
    EXPECT_FALSE(
        cf::reconnectAfterConnectError(kVersion2, {.code = 101, .message = "unauthorized"}));
    EXPECT_TRUE(
        cf::reconnectAfterConnectError(kVersion1, {.code = 101, .message = "unauthorized"}));
}

TEST(ReconnectPolicy, BackoffGrowsWithJitterWithinBounds) {
    struct Case {
        unsigned attempt;
        double random;
        std::chrono::milliseconds want;
    };
    const Case cases[] = {
        {0, 0.0, 200ms},    {0, 0.99, 200ms},     {1, 0.0, 200ms},   {1, 0.5, 300ms},
        {3, 1.0, 1600ms},   {6, 1.0, 12800ms},    {7, 1.0, 20000ms}, {7, 0.0, 200ms},
        {40, 0.5, 10100ms}, {1000, 1.0, 20000ms},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cf::backoffDelay(c.attempt, 200ms, 20s, c.random), c.want)
            << c.attempt << " " << c.random;
    }
}

TEST(ProtocolSetting, ParsesTheThreeValues) {
    EXPECT_EQ(cf::parseProtocolMode("v2"), cf::ProtocolMode::V2);
    EXPECT_EQ(cf::parseProtocolMode("v1"), cf::ProtocolMode::V1);
    EXPECT_EQ(cf::parseProtocolMode("auto"), cf::ProtocolMode::Auto);
    EXPECT_EQ(cf::parseProtocolMode("V2").error().message,
              "unknown real-time protocol \"V2\" (expected v2, v1 or auto)");

    platform::BuildSettings build{.realtimeUrl = "wss://rt.example/connection/websocket",
                                  .realtimeProtocol = "auto"};
    auto settings = cf::realtimeSettingsFrom(build);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->url, "wss://rt.example/connection/websocket");
    EXPECT_EQ(settings->protocol, cf::ProtocolMode::Auto);
    // The connection defaults of the older client generation.
    EXPECT_EQ(settings->readTimeout, 5s);
    EXPECT_EQ(settings->writeTimeout, 1s);
    EXPECT_EQ(settings->handshakeTimeout, 1s);
    EXPECT_EQ(settings->pingInterval, 25s);
    build.realtimeProtocol = "v3";
    EXPECT_FALSE(cf::realtimeSettingsFrom(build));
}

TEST(WsUrl, TakesRealtimeUrlsApart) {
    struct Case {
        const char* url;
        cf::WsUrl want;
    };
    const Case cases[] = {
        {"wss://cloud.example/connection/websocket",
         {.tls = true, .host = "cloud.example", .port = "443", .target = "/connection/websocket"}},
        {"ws://127.0.0.1:8000", {.tls = false, .host = "127.0.0.1", .port = "8000", .target = "/"}},
        {"wss://[::1]:9443/ws?x=1",
         {.tls = true, .host = "::1", .port = "9443", .target = "/ws?x=1"}},
        {"ws://h?x=1", {.tls = false, .host = "h", .port = "80", .target = "/?x=1"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cf::parseWsUrl(c.url), c.want) << c.url;
    }
    for (const char* bad : {"https://h/", "wss://", "wss://:443/", "ws://h:99999999/",
                            "ws://user:pw@h/", "ws://[::1/"}) {
        EXPECT_FALSE(cf::parseWsUrl(bad)) << bad;
    }
    EXPECT_EQ(cf::addQuery("/connection/websocket", "cf_protocol_version=v1"),
              "/connection/websocket?cf_protocol_version=v1");
    EXPECT_EQ(cf::addQuery("/ws?a=b", "cf_protocol_version=v1"), "/ws?a=b&cf_protocol_version=v1");
}

}  // namespace
