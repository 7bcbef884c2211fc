// Clients that hold on: slow headers, slow bodies, idle and unread connections, many
// connections from one address or from many. The service cuts each off in bounded time, keeps
// answering everybody else, and shuts down without waiting for them.

#include <array>
#include <thread>

#include "raw_client.h"
#include "service_fixture.h"

namespace {

using namespace std::chrono_literals;
using server_test::kGoodToken;
using server_test::RawConnection;

const std::array<common::EmbeddedFile, 1> kHostileConsole = {
    {{"index.html", "<title>console</title>"}}};

std::string requestFor(const std::string& path) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

class HostileClients : public server_test::ServiceTest {
  protected:
    void SetUp() override {
        ServiceTest::SetUp();
        deps.consoleFiles = kHostileConsole;
        options.connection.header = 400ms;
        options.connection.body = 400ms;
        options.connection.shutdownWrite = 300ms;
        storeToken(kGoodToken);
    }

    // A client that sends one byte of `text` every `every`, until the text or the connection
    // ends; returns whether the service closed the connection before the text was sent.
    static bool trickle(RawConnection& connection, const std::string& text,
                        std::chrono::milliseconds every) {
        for (const char c : text) {
            if (!connection.send(std::string(1, c)) || connection.closedWithin(every)) {
                return true;
            }
        }
        return false;
    }

    // Whether a plain request from `source` is answered within a second.
    bool answersQuickly(const std::string& source = "127.0.0.1") const {
        RawConnection probe(service->port(), source);
        probe.send(requestFor("/api/v1/config"));
        const auto answer = probe.answer(1s);
        return answer && answer->status == 200;
    }
};

TEST_F(HostileClients, SlowHeadersAndSlowBodiesAreCutOffWhileOthersAreServed) {
    start();
    const auto started = std::chrono::steady_clock::now();
    RawConnection headers(service->port());
    EXPECT_TRUE(trickle(headers, requestFor("/api/v1/config") + std::string(200, ' '), 100ms));

    RawConnection body(service->port());
    ASSERT_TRUE(body.send(
        "POST /api/v1/config/update HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 8000\r\n\r\n"));
    EXPECT_TRUE(trickle(body, std::string(8000, ' '), 100ms));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

    // An idle connection that never sends anything goes the same way.
    RawConnection idle(service->port());
    EXPECT_TRUE(idle.closedWithin(3s));
    EXPECT_TRUE(answersQuickly());
}

TEST_F(HostileClients, CloseDoesNotWaitForClientsStillSendingOrIdle) {
    // Limits long enough that only the shutdown can end these connections.
    options.connection.header = 60s;
    options.connection.body = 60s;
    start("127.0.0.1", 2s);
    RawConnection idle(service->port());
    RawConnection partialHeader(service->port());
    partialHeader.send("GET /api/v1/config HTTP/1.1\r\nHost: 127.");
    RawConnection partialBody(service->port());
    partialBody.send(
        "POST /api/v1/config/update HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
        "1000000\r\n\r\n{");
    RawConnection keptAlive(service->port());
    keptAlive.send(requestFor("/miners"));
    ASSERT_TRUE(keptAlive.answer());
    std::this_thread::sleep_for(100ms);

    const auto started = std::chrono::steady_clock::now();
    service->Close();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_TRUE(fatalTexts().empty());
    for (auto* connection : {&idle, &partialHeader, &partialBody, &keptAlive}) {
        EXPECT_TRUE(connection->closedWithin(1s));
    }
}

TEST_F(HostileClients, AClientThatDoesNotReadItsAnswerDoesNotHoldTheShutdown) {
    // More than the socket buffers of both ends hold, so the write stays under way.
    static const std::string large(32 * 1024 * 1024, 'x');
    const std::array<common::EmbeddedFile, 2> files = {{kHostileConsole[0], {"large.js", large}}};
    deps.consoleFiles = files;
    options.connection.write = 60s;
    start("127.0.0.1", 3s);
    RawConnection reader(service->port());
    reader.send(requestFor("/large.js"));
    std::this_thread::sleep_for(300ms);

    const auto started = std::chrono::steady_clock::now();
    service->Close();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_TRUE(fatalTexts().empty());
}

TEST_F(HostileClients, OneAddressHoldsOnlyItsShareOfConnections) {
    options.connection.header = 60s;
    options.connectionsPerAddress = 4;
    start();
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<RawConnection>(service->port(), "127.0.0.2"));
        held.back()->send("G");
    }
    RawConnection beyond(service->port(), "127.0.0.2");
    EXPECT_TRUE(beyond.closedWithin(2s));
    // The share is per address: this computer's own requests still get in.
    EXPECT_TRUE(answersQuickly("127.0.0.1"));
    EXPECT_TRUE(answersQuickly("127.0.0.3"));

    // A connection that ends gives its place back.
    held.pop_back();
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(answersQuickly("127.0.0.2"));
}

TEST_F(HostileClients, AtTheTotalBoundTheLongestWaitingConnectionMakesRoom) {
    options.connection.header = 60s;
    options.maxConnections = 8;
    start();
    std::vector<std::unique_ptr<RawConnection>> waiting;
    for (int i = 0; i < 8; ++i) {
        waiting.push_back(
            std::make_unique<RawConnection>(service->port(), "127.0.1." + std::to_string(i + 1)));
        waiting.back()->send("GET / HTTP/1.1\r\n");
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(answersQuickly());
    EXPECT_TRUE(waiting.front()->closedWithin(2s));
    EXPECT_FALSE(waiting.back()->closedWithin(200ms));
}

}  // namespace
