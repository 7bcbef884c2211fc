// The real-time client against the fake cloud's Centrifugo server over TLS: what a device's two
// connections do in the agent, in both protocol versions.

#include <gtest/gtest.h>

#include "scripts.h"
#include "support/fakecloud.h"
#include "support/prerequisite.h"
#include "test_loop.h"
#include "transport/centrifugo/client.h"

namespace {

using namespace transport::testing;
namespace cf = transport::centrifugo;
using nlohmann::json;

constexpr long kDevice = 7;
const std::string kApiToken = "0b6c8a52-7d7e-4a59-9b55-0d6f4c1f2a31";
const std::string kPublishChannel = "public:miners#" + kApiToken;
const std::string kCommandChannel = "private:miners#" + kApiToken + "-7";

std::string escaped(const std::string& channel) {
    std::string text;
    for (char c : channel) {
        text += c == '#' ? std::string("%23") : std::string(1, c);
    }
    return text;
}

class CentrifugoFakeCloud : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        loop_ = new TestLoop;
        cloud_ = new test_support::FakeCloud({"--tls", "--ping", "1"});
    }
    static void TearDownTestSuite() {
        delete cloud_;
        delete loop_;
    }
    void SetUp() override {
        VETRA_REQUIRE_PRESENT(cloud_->missing());
        ASSERT_TRUE(cloud_->started()) << cloud_->failure();
        cloud_->control("POST", "/reset");
        // Unanswered server pings close the link quickly, so a missing pong would show.
        cloud_->control("PATCH", "/settings", {{"pongTimeoutMs", 700}});
    }

    template <class T>
    T run(common::Task<T> task) {
        return loop_->run(std::move(task));
    }

    std::shared_ptr<cf::Endpoint> endpoint(cf::ProtocolMode mode) {
        auto settings = fastSettings(cloud_->realtimeUrl(), mode);
        settings.readTimeout = 2s;
        settings.handshakeTimeout = 2s;
        settings.maxServerPingDelay = 1s;
        settings.pingInterval = 300ms;
        return endpointFor(*loop_, settings, cloud_->caFile());
    }

    // Publishes a command on the device's command channel; how many connections got it.
    int pushCommand(const std::string& action) {
        auto answer = cloud_->control("POST", "/commands",
                                      {{"channel", kCommandChannel},
                                       {"data", {{"action", action}, {"config", json::object()}}},
                                       {"wait", 2000}});
        return answer.is_object() ? answer.value("delivered", -1) : -1;
    }

    int deviceConnections() {
        int count = 0;
        for (const auto& connection : cloud_->control("GET", "/connections")) {
            count += connection.value("deviceId", "") == std::to_string(kDevice) ? 1 : 0;
        }
        return count;
    }

    static inline TestLoop* loop_ = nullptr;
    static inline test_support::FakeCloud* cloud_ = nullptr;
};

TEST_F(CentrifugoFakeCloud, DeviceConnectionsInBothVersions) {
    struct Case {
        cf::ProtocolMode mode;
        std::string version;
        std::string shutdown;  // the disconnect a shutdown gives
        std::string terminal;  // the disconnect a forced disconnect gives
    };
    const Case cases[] = {
        {cf::ProtocolMode::V2, "v2", "disconnect 3001 shutdown reconnect",
         "disconnect 3503 force disconnect final"},
        {cf::ProtocolMode::V1, "v1", "disconnect 3001 shutdown reconnect",
         "disconnect 3012 force disconnect final"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        cloud_->control("POST", "/reset");
        EventRecorder events;
        cf::Client client(endpoint(c.mode), cloud_->deviceToken(kDevice, kApiToken),
                          events.clientEvents());
        ASSERT_TRUE(run(client.subscribe(kCommandChannel, events.subscriptionEvents())));
        auto connected = run(client.connect());
        ASSERT_TRUE(connected) << connected.error().message;
        ASSERT_TRUE(events.waitFor("subscribed " + kCommandChannel)) << events.text();

        // Telemetry goes out on the publish channel as it is.
        const std::string payload = R"({"mac":"aa:bb","hashrate":101.25,"chains":[]})";
        auto published = run(client.publish(kPublishChannel, payload));
        ASSERT_TRUE(published) << published.error().message;
        auto publications = cloud_->control(
            "GET", "/publications?channel=" + escaped(kPublishChannel) + "&wait=2000");
        ASSERT_EQ(publications["events"].size(), 1u) << publications.dump();
        EXPECT_EQ(publications["events"][0]["raw"], payload);
        EXPECT_EQ(publications["events"][0]["protocol"], c.version);
        // A payload of many frames, each frame's header and payload gathered into one TLS
        // record, arrives whole.
        const std::string large = R"({"kernelLog":")" + std::string(40'000, 'k') + R"("})";
        ASSERT_TRUE(run(client.publish(kPublishChannel, large)));
        publications = cloud_->control(
            "GET", "/publications?channel=" + escaped(kPublishChannel) + "&wait=2000");
        ASSERT_EQ(publications["events"].size(), 2u) << publications.dump().substr(0, 300);
        EXPECT_EQ(publications["events"][1]["raw"], large);

        // A command reaches the subscription.
        ASSERT_EQ(pushCommand("reboot"), 1);
        EXPECT_TRUE(events.waitFor("publication " + kCommandChannel +
                                   R"( {"action":"reboot","config":{}})"))
            << events.text();

        // The server restarts: the client comes back and subscribes again.
        cloud_->control("POST", "/disconnect", {{"deviceId", "7"}, {"name", "shutdown"}});
        ASSERT_TRUE(events.waitFor("subscribed " + kCommandChannel + " resubscribed"))
            << events.text();
        ASSERT_EQ(pushCommand("led_on"), 1);
        EXPECT_TRUE(events.waitFor("publication " + kCommandChannel + R"( {"action":"led_on")"))
            << events.text();

        // Pings and pongs keep the link for several ping periods.
        std::this_thread::sleep_for(2500ms);
        EXPECT_EQ(events.count("disconnect"), 1) << events.text();

        // A terminal disconnect ends the client for good.
        cloud_->control("POST", "/disconnect", {{"deviceId", "7"}, {"name", "forceNoReconnect"}});
        ASSERT_TRUE(events.waitFor("disconnect", 5s, 2)) << events.text();
        std::this_thread::sleep_for(600ms);
        EXPECT_EQ(deviceConnections(), 0);
        EXPECT_EQ(events.lines()[events.lines().size() - 1], c.terminal);
        EXPECT_EQ(events.count("connect "), 2) << events.text();
        EXPECT_EQ(events.count(c.shutdown), 1) << events.text();
        run(client.close());
    }
}

// The links of one endpoint go to the one server: after the first full handshake the others
// resume its TLS session instead of each verifying and keeping the certificates anew.
TEST_F(CentrifugoFakeCloud, LaterLinksResumeTheFirstLinksTlsSession) {
    const auto shared = endpoint(cf::ProtocolMode::V2);
    std::vector<bool> resumed;
    for (int link = 0; link < 3; ++link) {
        EventRecorder events;
        cf::Client client(shared, cloud_->deviceToken(kDevice, kApiToken), events.clientEvents());
        auto connected = run(client.connect());
        ASSERT_TRUE(connected) << connected.error().message;
        auto connects = cloud_->control(
            "GET", "/events?kind=connect&count=" + std::to_string(link + 1) + "&wait=2000");
        ASSERT_EQ(connects["events"].size(), static_cast<std::size_t>(link + 1)) << connects.dump();
        resumed.push_back(connects["events"][link]["tlsResumed"].get<bool>());
        run(client.close());
    }
    EXPECT_EQ(resumed, (std::vector<bool>{false, true, true}));
    // A fresh endpoint has nothing to resume.
    EventRecorder events;
    cf::Client client(endpoint(cf::ProtocolMode::V2), cloud_->deviceToken(kDevice, kApiToken),
                      events.clientEvents());
    ASSERT_TRUE(run(client.connect()));
    auto connects = cloud_->control("GET", "/events?kind=connect&count=4&wait=2000");
    ASSERT_EQ(connects["events"].size(), 4u) << connects.dump();
    EXPECT_FALSE(connects["events"][3]["tlsResumed"].get<bool>());
    run(client.close());
}

TEST_F(CentrifugoFakeCloud, V2DetectsADeadLinkWhenServerPingsStop) {
    cloud_->control("POST", "/faults",
                    {{"target", "realtime"},
                     {"match", {{"command", "server-ping"}}},
                     {"action", {{"drop", true}}},
                     {"times", 2}});
    EventRecorder events;
    cf::Client client(endpoint(cf::ProtocolMode::V2), cloud_->deviceToken(kDevice, kApiToken),
                      events.clientEvents());
    ASSERT_TRUE(run(client.connect()));
    // Ping every second, the first two lost: silence for 3 s against a limit of 1 + 1 s.
    ASSERT_TRUE(events.waitFor("connect ", 8s, 2)) << events.text();
    EXPECT_EQ(events.lines()[1], "disconnect 0 no ping from server reconnect");
    run(client.close());
}

TEST_F(CentrifugoFakeCloud, V1DetectsADeadLinkWhenAPingIsNotAnswered) {
    EventRecorder events;
    cf::Client client(endpoint(cf::ProtocolMode::V1), cloud_->deviceToken(kDevice, kApiToken),
                      events.clientEvents());
    ASSERT_TRUE(run(client.subscribe(kCommandChannel, events.subscriptionEvents())));
    ASSERT_TRUE(run(client.connect()));
    ASSERT_TRUE(events.waitFor("subscribed"));
    cloud_->control("POST", "/faults",
                    {{"target", "realtime"},
                     {"match", {{"command", "ping"}}},
                     {"action", {{"drop", true}}},
                     {"times", 1}});
    ASSERT_TRUE(events.waitFor("subscribed " + kCommandChannel + " resubscribed", 8s))
        << events.text();
    EXPECT_EQ(events.lines()[2], "disconnect 0 no reply within 2000 ms reconnect");
    run(client.close());
}

TEST_F(CentrifugoFakeCloud, ABadTokenIsRefused) {
    struct Case {
        cf::ProtocolMode mode;
        std::string wantError;
    };
    const Case cases[] = {
        {cf::ProtocolMode::V2, "connection closed: 3500 invalid token"},
        {cf::ProtocolMode::V1, "connection closed: 3002 invalid token"},
    };
    for (const auto& c : cases) {
        cf::Client client(endpoint(c.mode), "not-a-token", {});
        auto connected = run(client.connect());
        ASSERT_FALSE(connected);
        EXPECT_EQ(connected.error().message, c.wantError);
    }
}

}  // namespace
