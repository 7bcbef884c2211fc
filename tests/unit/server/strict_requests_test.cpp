// Requests as a broken or hostile client writes them, byte for byte: the head is judged as sent,
// each route reads no more body than it needs, and every answer carries "nosniff".

#include <array>

#include "raw_client.h"
#include "service_fixture.h"

namespace {

using namespace std::chrono_literals;
using server_test::kGoodToken;
using server_test::RawConnection;

// The console's only file. GET /miners has to answer with it, and its text and size are compared
// below. At namespace scope it outlives each service that is given it.
const std::array<common::EmbeddedFile, 1> kStrictConsole = {
    {{"index.html", "<title>console</title>"}}};

// Requests go out as prepared bytes, because an HTTP client library would add or correct headers
// before sending them.
class StrictRequests : public server_test::ServiceTest {
  protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // Set before start(), since the service gets its dependencies when it is built.
        deps.consoleFiles = kStrictConsole;
        start();
        storeToken(kGoodToken);
    }

    // Uses a new connection each time and returns nothing if no answer comes within 5 s. `head`
    // tells the reader that no body follows, whatever Content-Length says.
    std::optional<server_test::RawAnswer> exchange(const std::string& bytes, bool head = false) {
        RawConnection connection(service->port());
        connection.send(bytes);
        return connection.answer(5s, head);
    }
};

TEST_F(StrictRequests, TheHeadIsJudgedAsSent) {
    struct Case {
        const char* name;
        std::string request;
        int status;
        std::string body;
    };
    // A Host that is missing, empty, doubled or malformed is a 400; a well-formed but foreign one
    // is a 403. Two Hosts are tried in both orders, because a service that looked at only the
    // first or only the last would let one of them through. The POST bodies are complete, 8 bytes
    // as announced, so the refusal comes from the headers. The filler of 17000 bytes alone exceeds
    // 16 KiB, which is 16384.
    const Case cases[] = {
        {"no Host", "GET /api/v1/config HTTP/1.1\r\n\r\n", 400, "invalid Host header\n"},
        {"no Host (HTTP/1.0)", "GET /miners HTTP/1.0\r\n\r\n", 400, "invalid Host header\n"},
        {"empty Host", "GET /api/v1/config HTTP/1.1\r\nHost:\r\n\r\n", 400,
         "invalid Host header\n"},
        {"two Hosts",
         "GET /api/v1/config HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\n\r\n", 400,
         "invalid Host header\n"},
        {"two Hosts, the foreign one first",
         "GET /api/v1/config HTTP/1.1\r\nHost: evil.example\r\nHost: 127.0.0.1\r\n\r\n", 400,
         "invalid Host header\n"},
        {"escaped Host", "GET /api/v1/config HTTP/1.1\r\nHost: localhost%00.evil.example\r\n\r\n",
         400, "invalid Host header\n"},
        {"foreign Host", "GET /miners HTTP/1.1\r\nHost: rebind.evil.example\r\n\r\n", 403,
         "host name not allowed\n"},
        {"two Origins",
         "POST /api/v1/remove_token HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://127.0.0.1\r\n"
         "Origin: http://evil.example\r\nContent-Length: 8\r\n\r\n{\"id\":9}",
         400, "invalid Origin header\n"},
        {"cross-site write",
         "POST /api/v1/remove_token HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://evil.example\r\n"
         "Content-Length: 8\r\n\r\n{\"id\":9}",
         403, "cross-origin request not allowed\n"},
        {"absolute target", "GET http://127.0.0.1/miners HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400,
         "malformed request\n"},
        {"broken escape in the path", "GET /a%zz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400,
         "malformed request\n"},
        {"not HTTP", "HELLO\r\n\r\n", 400, "malformed request\n"},
        {"header over 16 KiB",
         "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: " + std::string(17000, 'a') + "\r\n\r\n",
         431, "request header too large\n"},
    };
    for (const auto& c : cases) {
        const auto answer = exchange(c.request);
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(answer->status, c.status) << c.name;
        EXPECT_EQ(answer->body, c.body) << c.name;
        EXPECT_EQ(answer->header("x-content-type-options"), "nosniff") << c.name;
    }
}

TEST_F(StrictRequests, EachRouteReadsOnlyTheBodyItNeeds) {
    // Builds the head alone: it announces `length` bytes that never follow. A service that waited
    // for them would let exchange() run out of time.
    const auto post = [](const std::string& path, std::size_t length) {
        return "POST " + path +
               " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(length) +
               "\r\n\r\n";
    };
    struct Case {
        std::string request;
        int status;
    };
    // The append route is tried with 2 MiB and 20 MiB, and a GET is refused for as little as 10
    // bytes. A chunk size is written in hexadecimal, so 3000 announces 12288 bytes, and no total
    // is known beforehand.
    const Case cases[] = {
        {post("/api/v1/config/update", 9000), 413},
        {post("/api/v1/devices/authorization", 9000), 413},
        {post("/api/v1/devices/scan_network", 70 * 1024), 413},
        {post("/api/v1/devices/append", 2 * 1024 * 1024), 413},
        {post("/api/v1/devices/append", 20 * 1024 * 1024), 413},
        {"GET /api/v1/config HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\n\r\n", 413},
        // A chunked body is measured as it arrives.
        {"POST /api/v1/config/update HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n"
         "\r\n3000\r\n" +
             std::string(0x3000, ' ') + "\r\n0\r\n\r\n",
         413},
    };
    for (const auto& c : cases) {
        // The refusal comes before the body: none of it is sent here.
        const auto answer = exchange(c.request);
        ASSERT_TRUE(answer) << c.request.substr(0, 60);
        EXPECT_EQ(answer->status, c.status) << c.request.substr(0, 60);
    }

    // A body within the limit, sent after the client asked whether to go on.
    RawConnection patient(service->port());
    const std::string body = R"({"id":7})";
    patient.send(
        "DELETE /api/v1/remove_token HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\n\r\n");
    // The interim 100 has no body, hence `true`. The final answer then comes on the same
    // connection, after the body has been sent.
    const auto proceed = patient.answer(5s, true);
    ASSERT_TRUE(proceed);
    EXPECT_EQ(proceed->status, 100);
    patient.send(body);
    const auto removed = patient.answer();
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->body, "{\"result\":\"delete token\"}\n");
}

TEST_F(StrictRequests, EveryAnswerCarriesNosniff) {
    // A console page, JSON, the log and a POST to the device list. Statuses are not checked,
    // because the header has to be there whatever the outcome.
    const std::string requests[] = {
        "GET /miners HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "GET /api/v1/config HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "GET /api/v1/logs HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "POST /api/v1/devices/list HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n",
    };
    for (const auto& request : requests) {
        const auto answer = exchange(request);
        ASSERT_TRUE(answer) << request;
        EXPECT_EQ(answer->header("x-content-type-options"), "nosniff") << request;
    }
}

TEST_F(StrictRequests, ANumberOutOfRangeIsADecodingError) {
    // 1e400 is valid JSON syntax but beyond the largest double, about 1.8e308. It is written as
    // text because a JSON library could not hold the value to print it.
    const std::string body = R"({"config":{"id":1e400}})";
    const auto answer =
        exchange("POST /api/v1/config/update HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\n\r\n" + body);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    // The same answer as for broken JSON, so the number neither becomes infinity nor ends the
    // request without an answer.
    EXPECT_EQ(answer->body, "{\"result\":{\"message\":\"error decoding JSON\",\"error\":null}}\n");
}

TEST_F(StrictRequests, KeptAliveConnectionsCarryOneRequestAfterAnother) {
    RawConnection connection(service->port());
    // All three requests go out in one write, so the service has to keep the unread bytes and
    // answer in the order sent.
    connection.send(
        "GET /miners HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
        "HEAD /miners HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
        "GET /api/v1/config HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const auto page = connection.answer();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->body, kStrictConsole[0].data);
    // Without `true` the reader would wait for the announced body and take the start of the third
    // answer for it.
    const auto head = connection.answer(5s, true);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    // A HEAD answer announces the length a GET would have, here 22 bytes, and sends none of them.
    EXPECT_EQ(head->header("content-length"), std::to_string(kStrictConsole[0].data.size()));
    const auto config = connection.answer();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->status, 200);
    EXPECT_TRUE(config->body.starts_with("{\"config\":")) << config->body;
    // Only the third request asked for `Connection: close`, so the connection stays open through
    // the first two answers and ends after this one.
    EXPECT_TRUE(connection.closedWithin(2s));
}

}  // namespace
