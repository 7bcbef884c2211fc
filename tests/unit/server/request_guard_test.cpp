// Host names, origins, the gate and sessions.

#include "server/request_guard.h"

#include <gtest/gtest.h>

#include <set>

#include "server/sessions.h"

namespace {

TEST(RequestGuard, HostHeaderMustNameThisMachine) {
    struct Case {
        const char* host;
        bool allowed;
    };
    const Case cases[] = {
        {"", true},
        {"127.0.0.1:8081", true},
        {"192.168.1.20:8081", true},
        {"192.168.1.20", true},
        {"[::1]:8081", true},
        {"[fe80::1]", true},
        {"localhost:8081", true},
        {"LOCALHOST.", true},
        {"farmbox:8081", true},
        {"FarmBox.Lan", true},
        {"farmbox.local", true},
        {"evil.example:8081", false},
        {"127.0.0.1.evil.example", false},
        {"localhost.evil.example", false},
        {"farmbox.evil.example", false},
        {"127.0.0.1:80x", false},
        {"[::1", false},
        {":8081", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(server::hostAllowed(c.host, "farmbox.lan"), c.allowed) << c.host;
    }
    EXPECT_FALSE(server::hostAllowed("anything", ""));
}

TEST(RequestGuard, StateChangingRequestsMustComeFromTheServiceItself) {
    struct Case {
        const char* method;
        const char* origin;
        bool allowed;
    };
    const Case cases[] = {
        {"POST", "", true},
        {"POST", "http://127.0.0.1:8081", true},
        {"DELETE", "HTTP://127.0.0.1:8081", true},
        {"POST", "http://evil.example", false},
        {"PATCH", "http://127.0.0.1:8082", false},
        {"DELETE", "null", false},
        {"PUT", "https://127.0.0.1:8081", false},
        {"GET", "http://evil.example", true},
        {"OPTIONS", "http://evil.example", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(server::originAllowed(c.method, c.origin, "127.0.0.1:8081"), c.allowed)
            << c.method << " " << c.origin;
    }
}

TEST(RequestGuard, LoopbackAddresses) {
    for (const char* address : {"127.0.0.1", "127.0.60.7", "::1", "::ffff:127.0.0.1"}) {
        EXPECT_TRUE(server::isLoopbackAddress(address)) << address;
    }
    for (const char* address : {"192.0.2.2", "::ffff:10.0.0.1", "fe80::1", "", "x"}) {
        EXPECT_FALSE(server::isLoopbackAddress(address)) << address;
    }
}

TEST(RequestGuard, Gate) {
    const database::TokenList none;
    const database::TokenList one{{{1, "key-a", "North"}}, std::nullopt};
    const database::TokenList broken{{{1, "key-a", "North"}}, common::Error{"NULL name"}};
    struct Case {
        const char* name;
        const database::TokenList& stored;
        server::GateRequest request;
        bool passes;
    };
    const Case cases[] = {
        {"nothing stored, loopback", none, {.loopback = true}, false},
        {"token list unreadable", broken, {.loopback = true}, false},
        {"stored, loopback", one, {.loopback = true}, true},
        {"stored, remote, bare", one, {}, false},
        {"remote with the stored key", one, {.apiToken = "key-a"}, true},
        {"remote with another key", one, {.apiToken = "key-b"}, false},
        {"remote with a session", one, {.sessionKey = "key-a"}, true},
        {"remote, session of a removed key", one, {.sessionKey = "key-b"}, false},
        {"nothing stored, remote with a key", none, {.apiToken = "key-a"}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(server::gatePasses(c.stored, c.request), c.passes) << c.name;
    }
}

TEST(Sessions, OpenLookUpAndDropTheOldest) {
    server::Sessions sessions(2);
    const auto first = sessions.open("key-a");
    const auto second = sessions.open("key-b");
    EXPECT_EQ(first.size(), 64U);
    EXPECT_NE(first, second);
    EXPECT_EQ(sessions.keyOf(first), "key-a");
    EXPECT_EQ(sessions.keyOf(second), "key-b");
    EXPECT_EQ(sessions.keyOf("unknown"), std::nullopt);
    sessions.open("key-c");
    EXPECT_EQ(sessions.keyOf(first), std::nullopt);
    EXPECT_EQ(sessions.keyOf(second), "key-b");
}

TEST(Sessions, CookieHeaders) {
    EXPECT_EQ(server::cookieValue("vetra_session=abc", "vetra_session"), "abc");
    EXPECT_EQ(server::cookieValue("a=1; vetra_session=\"abc\"; b=2", "vetra_session"), "abc");
    EXPECT_EQ(server::cookieValue("xvetra_session=abc", "vetra_session"), std::nullopt);
    EXPECT_EQ(server::cookieValue("", "vetra_session"), std::nullopt);
    EXPECT_EQ(server::sessionCookie("abc"), "vetra_session=abc; Path=/; HttpOnly; SameSite=Strict");
}

}  // namespace
