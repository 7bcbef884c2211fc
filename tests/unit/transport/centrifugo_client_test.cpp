// The real-time client against scripted WebSocket servers on loopback: the exchange on the wire,
// protocol detection, connect failures and TLS verification.

#include <gtest/gtest.h>

#include "scripted_server.h"
#include "scripts.h"
#include "test_certificates.h"
#include "test_loop.h"
#include "transport/centrifugo/client.h"

namespace {

using namespace transport::testing;
namespace cf = transport::centrifugo;
using cf::ProtocolMode;
using cf::ProtocolVersion;
using Peer = std::shared_ptr<ServerPeer>;

TEST(CentrifugoClient, SpeaksV2ConnectSubscribePublishAndPong) {
    TestLoop loop;
    EventRecorder server;
    ScriptedServer ws(loop.executor(), [&](Peer peer, int) -> common::Task<void> {
        auto connect = co_await acceptConnect(
            peer, ProtocolVersion::V2,
            R"({"client":"c1","version":"6.0.0","ping":25,"pong":true,"node":"x"})");
        server.add("connect " + connect);
        auto subscribe = co_await peer->read();
        server.add("subscribe " + subscribe.value_or(""));
        // The reply and the first publication share one message.
        co_await peer->send(
            "{\"id\":2,\"subscribe\":{}}\n"
            "{\"push\":{\"channel\":\"private:miners#t-7\",\"pub\":{\"data\":"
            "{\"action\":\"reboot\",\"config\":{}}}}}");
        auto publish = co_await peer->read();
        server.add("publish " + publish.value_or(""));
        co_await peer->send(R"({"id":3,"publish":{}})");
        co_await peer->send("{}");
        auto pong = co_await peer->read();
        server.add("pong " + pong.value_or(""));
        co_await idle(peer, &server);
    });

    EventRecorder events;
    cf::Client client(endpointFor(loop, fastSettings(ws.url(), ProtocolMode::V2)), "jwt.a.b",
                      events.clientEvents());
    ASSERT_TRUE(loop.run(client.subscribe("private:miners#t-7", events.subscriptionEvents())));
    EXPECT_EQ(loop.run(client.publish("public:miners#t", "{}")).error().message,
              "client disconnected");
    auto connected = loop.run(client.connect());
    ASSERT_TRUE(connected) << connected.error().message;

    ASSERT_TRUE(events.waitFor("publication")) << events.text();
    auto published = loop.run(client.publish("public:miners#t", R"({"a":[1,2]})"));
    EXPECT_TRUE(published) << published.error().message;
    EXPECT_EQ(loop.run(client.publish("public:miners#t", "not json")).error().message,
              "publication data is not JSON");
    ASSERT_TRUE(server.waitFor("pong")) << server.text();
    loop.run(client.close());
    ASSERT_TRUE(server.waitFor("closed"));
    EXPECT_EQ(loop.run(client.publish("public:miners#t", "{}")).error().message, "client closed");

    EXPECT_EQ(server.lines(),
              (std::vector<std::string>{
                  R"(connect {"id":1,"connect":{"token":"jwt.a.b","name":"vetrahub"}})",
                  R"(subscribe {"id":2,"subscribe":{"channel":"private:miners#t-7"}})",
                  R"(publish {"id":3,"publish":{"channel":"public:miners#t","data":{"a":[1,2]}}})",
                  "pong {}", "closed"}));
    EXPECT_EQ(events.lines(),
              (std::vector<std::string>{
                  "connect c1 v2", "subscribed private:miners#t-7",
                  R"(publication private:miners#t-7 {"action":"reboot","config":{}})",
                  "disconnect 0 client closed final"}));
}

TEST(CentrifugoClient, AutoModeFallsBackToV1OnceAndKeepsIt) {
    TestLoop loop;
    // An older server: it reads only v1 commands and shuts a v2 client out.
    ScriptedServer ws(loop.executor(), [&](Peer peer, int) -> common::Task<void> {
        auto first = co_await peer->read();
        if (!first) {
            co_return;
        }
        if (first->find("\"method\":0") == std::string::npos) {
            co_await peer->close(3003, R"({"reason":"bad request","reconnect":false})");
            co_return;
        }
        co_await peer->send(R"({"id":1,"result":{"client":"old","version":"3.1.1"}})");
        co_await idle(peer);
    });
    auto endpoint = endpointFor(loop, fastSettings(ws.url(), ProtocolMode::Auto));

    EventRecorder events;
    cf::Client first(endpoint, "jwt", events.clientEvents());
    auto connected = loop.run(first.connect());
    ASSERT_TRUE(connected) << connected.error().message;
    EXPECT_EQ(events.lines(), std::vector<std::string>{"connect old v1"});

    cf::Client second(endpoint, "jwt", events.clientEvents());
    ASSERT_TRUE(loop.run(second.connect()));
    EXPECT_EQ(ws.targets(),
              (std::vector<std::string>{"/connection/websocket",
                                        "/connection/websocket?cf_protocol_version=v1",
                                        "/connection/websocket?cf_protocol_version=v1"}));
    loop.run(first.close());
    loop.run(second.close());
}

TEST(CentrifugoClient, AutoModeStaysWithV2WhenTheServerSpeaksIt) {
    TestLoop loop;
    ScriptedServer ws(loop.executor(), [&](Peer peer, int) -> common::Task<void> {
        co_await acceptConnect(peer, ProtocolVersion::V2, R"({"client":"new"})");
        co_await idle(peer);
    });
    EventRecorder events;
    cf::Client client(endpointFor(loop, fastSettings(ws.url(), ProtocolMode::Auto)), "jwt",
                      events.clientEvents());
    ASSERT_TRUE(loop.run(client.connect()));
    EXPECT_EQ(events.lines(), std::vector<std::string>{"connect new v2"});
    EXPECT_EQ(ws.targets(), std::vector<std::string>{"/connection/websocket"});
    loop.run(client.close());
}

TEST(CentrifugoClient, FailedConnectReportsTheServersAnswerAndIsNotRetried) {
    struct Case {
        const char* name;
        std::function<common::Task<void>(Peer)> serve;
        std::string wantError;
    };
    const Case cases[] = {
        {"error reply",
         [](Peer peer) -> common::Task<void> {
             co_await peer->read();
             co_await peer->send(R"({"id":1,"error":{"code":101,"message":"unauthorized"}})");
             co_await idle(peer);
         },
         "connect error 101: unauthorized"},
        {"no reply", [](Peer peer) -> common::Task<void> { co_await idle(peer); }, "timeout"},
        {"terminal close",
         [](Peer peer) -> common::Task<void> {
             co_await peer->read();
             co_await peer->close(3500, "invalid token");
         },
         "connection closed: 3500 invalid token"},
        {"v1 answer",
         [](Peer peer) -> common::Task<void> {
             co_await peer->read();
             co_await peer->send(R"({"id":1,"result":{"client":"x"}})");
             co_await idle(peer);
         },
         "the server did not answer in protocol v2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestLoop loop;
        ScriptedServer ws(loop.executor(),
                          [&](Peer peer, int) -> common::Task<void> { co_await c.serve(peer); });
        EventRecorder events;
        cf::Client client(endpointFor(loop, fastSettings(ws.url(), ProtocolMode::V2)), "jwt",
                          events.clientEvents());
        auto connected = loop.run(client.connect());
        ASSERT_FALSE(connected);
        EXPECT_EQ(connected.error().message, c.wantError);
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(ws.connections(), 1);
        EXPECT_EQ(events.lines(), std::vector<std::string>{});
    }
}

TEST(CentrifugoClient, DialFailuresHaveDeadlines) {
    TestLoop loop;
    // Listens but never accepts: the kernel completes TCP handshakes, nobody answers the upgrade.
    asio::ip::tcp::acceptor mute(loop.executor(), {asio::ip::make_address("127.0.0.1"), 0});
    const auto mutePort = std::to_string(mute.local_endpoint().port());

    asio::ip::tcp::acceptor closed(loop.executor(), {asio::ip::make_address("127.0.0.1"), 0});
    const auto closedPort = std::to_string(closed.local_endpoint().port());
    closed.close();

    struct Case {
        std::string url;
        std::string wantError;
    };
    const Case cases[] = {
        {"ws://127.0.0.1:" + mutePort + "/connection/websocket", "websocket handshake: timeout"},
        {"ws://127.0.0.1:" + closedPort + "/connection/websocket",
         "dial 127.0.0.1:" + closedPort + ": Connection refused"},
    };
    for (const auto& c : cases) {
        cf::Client client(endpointFor(loop, fastSettings(c.url, ProtocolMode::V2)), "jwt", {});
        const auto started = std::chrono::steady_clock::now();
        auto connected = loop.run(client.connect());
        ASSERT_FALSE(connected) << c.url;
        EXPECT_EQ(connected.error().message, c.wantError);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    }
}

TEST(CentrifugoClient, VerifiesTheServerCertificateAndItsName) {
    TestLoop loop;
    TestAuthority authority;
    const auto good = authority.issue({"IP:127.0.0.1", "DNS:localhost"});
    const auto otherName = authority.issue({"DNS:other.example"});
    auto serve = [](Peer peer, int) -> common::Task<void> {
        co_await acceptConnect(peer, ProtocolVersion::V2, R"({"client":"tls"})");
        co_await idle(peer);
    };
    ScriptedServer trusted(loop.executor(), serve,
                           ScriptedServer::tlsContext(good.certificatePem, good.keyPem));
    ScriptedServer misnamed(loop.executor(), serve,
                            ScriptedServer::tlsContext(otherName.certificatePem, otherName.keyPem));
    const auto localhostUrl =
        "wss://localhost:" + std::to_string(trusted.port()) + "/connection/websocket";

    struct Case {
        std::string url;
        std::string caFile;
        std::string wantErrorStart;  // empty: connects
    };
    const std::string ca = authority.caFile().string();
    const Case cases[] = {
        {trusted.url(), ca, ""},
        {localhostUrl, ca, ""},
        {trusted.url(), "", "TLS handshake with 127.0.0.1: certificate verify failed"},
        {misnamed.url(), ca, "TLS handshake with 127.0.0.1: certificate verify failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " ca=" + c.caFile);
        cf::Client client(endpointFor(loop, fastSettings(c.url, ProtocolMode::V2), c.caFile), "jwt",
                          {});
        auto connected = loop.run(client.connect());
        if (c.wantErrorStart.empty()) {
            EXPECT_TRUE(connected) << connected.error().message;
        } else {
            ASSERT_FALSE(connected);
            EXPECT_TRUE(connected.error().message.starts_with(c.wantErrorStart))
                << connected.error().message;
        }
        loop.run(client.close());
    }
    auto missing = cf::Endpoint::create(
        loop.executor(), fastSettings(trusted.url(), ProtocolMode::V2), "/nonexistent/ca.pem");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(
        missing.error().message.starts_with("TLS: cannot load CA file /nonexistent/ca.pem"));
}

TEST(CentrifugoClient, NoEventAfterTheClientIsDestroyed) {
    TestLoop loop;
    EventRecorder server;
    ScriptedServer ws(loop.executor(), [&](Peer peer, int) -> common::Task<void> {
        co_await acceptConnect(peer, ProtocolVersion::V2, R"({"client":"c"})");
        co_await idle(peer, &server);
    });
    EventRecorder events;
    {
        cf::Client client(endpointFor(loop, fastSettings(ws.url(), ProtocolMode::V2)), "jwt",
                          events.clientEvents());
        ASSERT_TRUE(loop.run(client.connect()));
    }
    // The destructor closed the connection in the background, without telling anyone.
    ASSERT_TRUE(server.waitFor("closed"));
    EXPECT_EQ(events.lines(), std::vector<std::string>{"connect c v2"});
}

}  // namespace
