// How the real-time client keeps its link: dead-link detection in both protocol versions, the
// reconnect decision for each way a server can end a link, resubscription and token refresh.

#include <gtest/gtest.h>

#include "scripted_server.h"
#include "scripts.h"
#include "test_loop.h"
#include "transport/centrifugo/client.h"

namespace {

using namespace transport::testing;
namespace cf = transport::centrifugo;
using cf::ProtocolMode;
using cf::ProtocolVersion;
using Peer = std::shared_ptr<ServerPeer>;

common::Task<void> pause(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

TEST(CentrifugoReconnect, V2LinkWithoutServerPingsIsDeadAfterPingPlusDelay) {
    TestLoop loop;
    EventRecorder server;
    ScriptedServer ws(loop.executor(), [&](Peer peer, int number) -> common::Task<void> {
        const std::string client = "c" + std::to_string(number);
        const std::string result = R"({"client":")" + client + R"(","ping":1,"pong":true})";
        co_await acceptConnect(peer, ProtocolVersion::V2, result);
        if (number == 2) {
            // A server that pings keeps the link past the limit of 1.3 s.
            for (int i = 0; i < 4; ++i) {
                co_await pause(400ms);
                co_await peer->send("{}");
                auto pong = co_await peer->read();
                server.add("pong " + pong.value_or("none"));
            }
            server.add("pinged");
        }
        co_await idle(peer);
    });
    EventRecorder events;
    cf::Client client(endpointFor(loop, fastSettings(ws.url(), ProtocolMode::V2)), "jwt",
                      events.clientEvents());
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(loop.run(client.connect()));
    ASSERT_TRUE(events.waitFor("connect c2")) << events.text();
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1300ms);
    ASSERT_TRUE(server.waitFor("pinged")) << server.text();
    EXPECT_EQ(server.count("pong {}"), 4);
    EXPECT_EQ(events.lines(),
              (std::vector<std::string>{
                  "connect c1 v2", "disconnect 0 no ping from server reconnect", "connect c2 v2"}));
    loop.run(client.close());
}

TEST(CentrifugoReconnect, V1ClientPingsAndAnUnansweredPingEndsTheLink) {
    TestLoop loop;
    EventRecorder server;
    ScriptedServer ws(loop.executor(), [&](Peer peer, int number) -> common::Task<void> {
        const std::string result = R"({"client":"c)" + std::to_string(number) + R"("})";
        co_await acceptConnect(peer, ProtocolVersion::V1, result);
        if (number == 1) {
            for (int answered = 0; answered < 2; ++answered) {
                auto ping = co_await peer->read();
                server.add("ping " + ping.value_or("none"));
                std::string reply = "{\"id\":" + std::to_string(commandId(*ping)) + "}";
                co_await peer->send(std::move(reply));
            }
        }
        while (auto message = co_await peer->read()) {
            if (number == 2) {
                std::string reply = "{\"id\":" + std::to_string(commandId(*message)) + "}";
                co_await peer->send(std::move(reply));
            }
        }
    });
    auto settings = fastSettings(ws.url(), ProtocolMode::V1);
    settings.pingInterval = 150ms;
    EventRecorder events;
    cf::Client client(endpointFor(loop, settings), "jwt", events.clientEvents());
    ASSERT_TRUE(loop.run(client.connect()));
    ASSERT_TRUE(events.waitFor("connect c2")) << events.text();
    EXPECT_EQ(server.lines(), (std::vector<std::string>{R"(ping {"id":2,"method":7})",
                                                        R"(ping {"id":3,"method":7})"}));
    EXPECT_EQ(events.lines(), (std::vector<std::string>{
                                  "connect c1 v1", "disconnect 0 no reply within 400 ms reconnect",
                                  "connect c2 v1"}));
    EXPECT_EQ(ws.targets()[0], "/connection/websocket?cf_protocol_version=v1");
    loop.run(client.close());
}

// The server ends the first link in some way; the client reconnects and subscribes again, or
// stays away for good.
TEST(CentrifugoReconnect, HowTheServerEndsALinkDecidesTheReconnect) {
    struct Case {
        ProtocolVersion version;
        std::function<common::Task<void>(Peer)> end;
        std::string wantDisconnect;
    };
    const auto closeWith = [](std::uint16_t code, std::string reason) {
        return
            [code, reason](Peer peer) -> common::Task<void> { co_await peer->close(code, reason); };
    };
    const auto push = [](std::string frame) {
        return [frame](Peer peer) -> common::Task<void> {
            co_await peer->send(frame);
            co_await idle(peer);
        };
    };
    const auto V1 = ProtocolVersion::V1;
    const auto V2 = ProtocolVersion::V2;
    const Case cases[] = {
        {V2, closeWith(3001, "shutdown"), "disconnect 3001 shutdown reconnect"},
        {V2, closeWith(3011, "force reconnect"), "disconnect 3011 force reconnect reconnect"},
        {V2, closeWith(4000, "app"), "disconnect 4000 app reconnect"},
        {V2, closeWith(1000, ""), "disconnect 1000  reconnect"},
        {V2, closeWith(3500, "invalid token"), "disconnect 3500 invalid token final"},
        {V2, closeWith(3503, "force disconnect"), "disconnect 3503 force disconnect final"},
        {V2, closeWith(4500, "app final"), "disconnect 4500 app final final"},
        {V2, push(R"({"push":{"disconnect":{"code":3504,"reason":"connection limit"}}})"),
         "disconnect 3504 connection limit final"},
        {V2,
         [](Peer peer) -> common::Task<void> {
             peer->drop();
             co_return;
         },
         "disconnect 0 read: "},
        {V1, closeWith(3001, R"({"reason":"shutdown","reconnect":true})"),
         "disconnect 3001 shutdown reconnect"},
        {V1, closeWith(3500, R"({"reason":"invalid token","reconnect":false})"),
         "disconnect 3500 invalid token final"},
        {V1, closeWith(3012, R"({"reason":"force disconnect","reconnect":false})"),
         "disconnect 3012 force disconnect final"},
        {V1, push(R"({"result":{"type":7,"data":{"code":3003,"reason":"bad","reconnect":false}}})"),
         "disconnect 3003 bad final"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(cf::protocolName(c.version)) + " " + c.wantDisconnect);
        TestLoop loop;
        EventRecorder server;
        ScriptedServer ws(loop.executor(), [&](Peer peer, int number) -> common::Task<void> {
            const std::string result = R"({"client":"c)" + std::to_string(number) + R"("})";
            co_await acceptConnect(peer, c.version, result);
            auto subscribe = co_await acceptSubscribe(peer, c.version);
            server.add("subscribe " + subscribe);
            if (number == 1) {
                co_await c.end(peer);
            } else {
                co_await idle(peer);
            }
        });
        auto mode = c.version == ProtocolVersion::V1 ? ProtocolMode::V1 : ProtocolMode::V2;
        EventRecorder events;
        cf::Client client(endpointFor(loop, fastSettings(ws.url(), mode)), "jwt",
                          events.clientEvents());
        ASSERT_TRUE(loop.run(client.subscribe("private:miners#t-1", events.subscriptionEvents())));
        ASSERT_TRUE(loop.run(client.connect()));
        ASSERT_TRUE(events.waitFor("disconnect")) << events.text();
        const bool reconnects = c.wantDisconnect.ends_with(" reconnect") ||
                                c.wantDisconnect.starts_with("disconnect 0 ");
        if (reconnects) {
            ASSERT_TRUE(events.waitFor("subscribed private:miners#t-1 resubscribed"))
                << events.text();
            auto lines = events.lines();
            ASSERT_EQ(lines.size(), 5u) << events.text();
            EXPECT_EQ(lines[0], "connect c1 " + std::string(cf::protocolName(c.version)));
            EXPECT_EQ(lines[1], "subscribed private:miners#t-1");
            EXPECT_TRUE(lines[2].starts_with(c.wantDisconnect)) << lines[2];
            EXPECT_EQ(lines[3], "connect c2 " + std::string(cf::protocolName(c.version)));
        } else {
            std::this_thread::sleep_for(500ms);
            EXPECT_EQ(ws.connections(), 1);
            EXPECT_EQ(events.lines().back(), c.wantDisconnect);
            EXPECT_EQ(loop.run(client.publish("public:miners#t", "{}")).error().message,
                      "client disconnected");
        }
        loop.run(client.close());
    }
}

TEST(CentrifugoReconnect, RetriesWithBackoffWhileTheServerIsAwayAndStopsOnClose) {
    TestLoop loop;
    ScriptedServer ws(loop.executor(), [&](Peer peer, int number) -> common::Task<void> {
        if (number > 1) {
            // Later connections are refused at connect, in a way that asks for another try.
            co_await peer->read();
            co_await peer->close(3004, "internal server error");
            co_return;
        }
        co_await acceptConnect(peer, ProtocolVersion::V2, R"({"client":"c"})");
        co_await peer->close(3001, "shutdown");
    });
    EventRecorder events;
    cf::Client client(endpointFor(loop, fastSettings(ws.url(), ProtocolMode::V2)), "jwt",
                      events.clientEvents());
    ASSERT_TRUE(loop.run(client.connect()));
    ASSERT_TRUE(
        events.waitFor("error reconnect: connection closed: 3004 internal server error", 5s, 4))
        << events.text();
    loop.run(client.close());
    const int attempts = ws.connections();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(ws.connections(), attempts);
}

TEST(CentrifugoReconnect, RefreshesAnExpiringTokenFromTheSource) {
    TestLoop loop;
    EventRecorder server;
    ScriptedServer ws(loop.executor(), [&](Peer peer, int) -> common::Task<void> {
        co_await acceptConnect(peer, ProtocolVersion::V2,
                               R"({"client":"c","expires":true,"ttl":1})");
        auto refresh = co_await peer->read();
        server.add(refresh.value_or("none"));
        co_await peer->send(R"({"id":2,"refresh":{"expires":false}})");
        co_await idle(peer);
    });
    int asked = 0;
    cf::TokenSource source = [&asked]() -> common::Task<common::Result<std::string>> {
        ++asked;
        co_return std::string("fresh.jwt");
    };
    cf::Client client(endpointFor(loop, fastSettings(ws.url(), ProtocolMode::V2)), "old.jwt", {},
                      source);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(loop.run(client.connect()));
    ASSERT_TRUE(server.waitFor("{"));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 800ms);
    EXPECT_EQ(server.lines(),
              std::vector<std::string>{R"({"id":2,"refresh":{"token":"fresh.jwt"}})"});
    loop.run(client.close());
    EXPECT_EQ(asked, 1);
}

}  // namespace
