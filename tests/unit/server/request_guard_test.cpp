// Host names, origins, the gate and sessions.

#include "server/request_guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "server/sessions.h"

namespace {

// Tests the decisions taken about a request: whether its Host names this machine, whether a
// state-changing request comes from the service's own origin, whether the sender is on this
// computer, and whether a key or session lets it through. Most of them are tables of inputs with
// the expected verdict. The rest covers the session table, which maps random ids to keys and is
// limited by total size, by sessions per key and by idle time. The tests that depend on age pass
// in a clock moved by hand, so nothing has to sleep.
TEST(RequestGuard, HostHeaderMustNameThisMachine) {
    using enum server::HostVerdict;
    struct Case {
        const char* host;
        server::HostVerdict verdict;
    };
    // An address literal is accepted whatever it is, while a name must be localhost or belong to
    // this machine; letter case and a final dot do not matter. "127.0.0.1.evil.example" is a name
    // and not an address, hence Foreign. An IPv6 address needs brackets, because a bare "::1"
    // cannot be told apart from a name with a port.
    const Case cases[] = {
        {"127.0.0.1:8081", Allowed},
        {"192.168.1.20:8081", Allowed},
        {"192.168.1.20", Allowed},
        {"[::1]:8081", Allowed},
        {"[fe80::1]", Allowed},
        {"localhost:8081", Allowed},
        {"LOCALHOST.", Allowed},
        {"farmbox:8081", Allowed},
        {"FarmBox.Lan", Allowed},
        {"farmbox.local", Allowed},
        {"evil.example:8081", Foreign},
        {"127.0.0.1.evil.example", Foreign},
        {"localhost.evil.example", Foreign},
        {"farmbox.evil.example", Foreign},
        // Judged as sent: nothing is decoded, so no escape can smuggle a name past the check.
        {"localhost%00.evil.example", Malformed},
        {"localhost%2eevil.example", Malformed},
        {"127.0.0.1 evil.example", Malformed},
        {"", Malformed},
        {"127.0.0.1:80x", Malformed},
        {"127.0.0.1:", Malformed},
        {"127.0.0.1:123456", Malformed},
        {"[::1", Malformed},
        {"[::1]x", Malformed},
        {"[127.0.0.1]", Malformed},
        {"[fe80::1%25eth0]", Malformed},
        {"::1", Malformed},
        {":8081", Malformed},
    };
    for (const auto& c : cases) {
        // Only the full name "farmbox.lan" is passed in, so "farmbox" and "farmbox.local" have to
        // be accepted on the strength of its first label.
        EXPECT_EQ(server::judgeHost(c.host, "farmbox.lan"), c.verdict) << c.host;
    }
    // An unknown machine name must match nothing, not everything.
    EXPECT_EQ(server::judgeHost("anything", ""), Foreign);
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
    // Empty or unreadable addresses count as remote, so a sender that cannot be identified gets
    // the stricter rules.
    for (const char* address : {"192.0.2.2", "::ffff:10.0.0.1", "fe80::1", "", "x"}) {
        EXPECT_FALSE(server::isLoopbackAddress(address)) << address;
    }
}

TEST(RequestGuard, Gate) {
    // The cases below hold references to these three lists. `broken` has a usable key beside its
    // error, to show that the error alone closes the gate.
    const database::TokenList none;
    const database::TokenList one{{{1, "key-a", "North"}}, std::nullopt};
    const database::TokenList broken{{{1, "key-a", "North"}}, common::Error{"NULL name"}};
    struct Case {
        const char* name;
        const database::TokenList& stored;
        server::GateRequest request;
        bool passes;
    };
    // Loopback is enough only while a key is stored and the list could be read. A remote sender
    // needs a key, sent directly or behind its session, that is in the list now; a session whose
    // key was removed fails. Fields not named keep their defaults.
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

TEST(Sessions, OpenLookUpAndDropTheLeastRecentlyUsed) {
    server::Sessions sessions({.capacity = 2});
    const auto first = sessions.open("key-a");
    const auto second = sessions.open("key-b");
    EXPECT_EQ(first.size(), 64U);
    EXPECT_NE(first, second);
    // The order of these lookups matters, because keyOf() also marks a session as used. Reading
    // `second` and then `first` leaves `second` the older one, so opening a third session in a
    // table of two drops it.
    EXPECT_EQ(sessions.keyOf(second), "key-b");
    EXPECT_EQ(sessions.keyOf(first), "key-a");  // now the most recently used
    EXPECT_EQ(sessions.keyOf("unknown"), std::nullopt);
    sessions.open("key-c");
    EXPECT_EQ(sessions.keyOf(second), std::nullopt);
    EXPECT_EQ(sessions.keyOf(first), "key-a");
}

// A clock the test moves by hand.
struct ManualClock {
    // Shared with the function from reader(), which copies the pointer and not the time, so
    // advance() is seen by a Sessions object built earlier. It also lets advance() be const.
    std::shared_ptr<std::chrono::steady_clock::time_point> now =
        std::make_shared<std::chrono::steady_clock::time_point>();
    server::Sessions::Clock reader() const {
        return [now = now] { return *now; };
    }
    void advance(std::chrono::steady_clock::duration by) const { *now += by; }
};

TEST(Sessions, ASessionUnusedForTheIdleLimitEnds) {
    const ManualClock clock;
    server::Sessions sessions({.idleLimit = std::chrono::hours(12)}, clock.reader());
    const auto used = sessions.open("key-a");
    const auto idle = sessions.open("key-a");
    clock.advance(std::chrono::hours(11));
    // This lookup at hour 11 starts the 12 hours of `used` afresh. At hour 13 it has been idle for
    // 2 hours, while `idle` has been so for 13 and is gone.
    EXPECT_EQ(sessions.keyOf(used), "key-a");
    clock.advance(std::chrono::hours(2));
    EXPECT_EQ(sessions.keyOf(used), "key-a");  // used an hour ago
    EXPECT_EQ(sessions.keyOf(idle), std::nullopt);
}

TEST(Sessions, OneKeyCannotPushOtherKeysOut) {
    const ManualClock clock;
    // Without the limit per key, 50 further sessions would push the owner's out of a table of 8.
    // With it the table holds 1 + 3 = 4, and total capacity never comes into play.
    server::Sessions sessions({.capacity = 8, .perKey = 3}, clock.reader());
    const auto owner = sessions.open("owner-key");
    std::vector<std::string> flood;
    for (int i = 0; i < 50; ++i) {
        // Gives each session a different age, so that it is clear which ones are the newest.
        clock.advance(std::chrono::seconds(1));
        flood.push_back(sessions.open("other-key"));
    }
    EXPECT_EQ(sessions.keyOf(owner), "owner-key");
    // The flooding key keeps only its three newest sessions.
    const auto live = std::ranges::count_if(
        flood, [&](const std::string& id) { return sessions.keyOf(id).has_value(); });
    EXPECT_EQ(live, 3);
    EXPECT_TRUE(sessions.keyOf(flood.back()).has_value());
}

TEST(Sessions, CookieHeaders) {
    EXPECT_EQ(server::cookieValue("vetra_session=abc", "vetra_session"), "abc");
    EXPECT_EQ(server::cookieValue("a=1; vetra_session=\"abc\"; b=2", "vetra_session"), "abc");
    // The name must match as a whole; a cookie whose name merely ends in it is another cookie.
    EXPECT_EQ(server::cookieValue("xvetra_session=abc", "vetra_session"), std::nullopt);
    EXPECT_EQ(server::cookieValue("", "vetra_session"), std::nullopt);
    // HttpOnly keeps the id from scripts on the page, and SameSite=Strict keeps browsers from
    // sending it with requests that other sites start.
    EXPECT_EQ(server::sessionCookie("abc"), "vetra_session=abc; Path=/; HttpOnly; SameSite=Strict");
}

}  // namespace
