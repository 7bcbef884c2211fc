#include "platform/http/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include "unit/platform/http/run_coroutine.h"
#include "unit/platform/http/silent_listener.h"
#include "unit/platform/http/test_http_server.h"

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using testing_support::runCoroutine;
using testing_support::TestHttpServer;

namespace {

asio::awaitable<common::Result<http::Response>> sendOnce(http::Request request,
                                                         http::ClientOptions options = {}) {
    auto client = http::Client::create(co_await asio::this_coro::executor, options);
    co_return co_await client->send(std::move(request));
}

TEST(HttpClient, AnswersStatusHeadersAndBodyOfAnyStatus) {
    TestHttpServer server([](const httplib::Request& request, httplib::Response& response) {
        response.status = request.path == "/missing" ? 404 : 200;
        response.set_header("X-Answer", "42");
        response.set_content("body of " + request.path, "text/plain");
    });
    const auto found = runCoroutine(sendOnce({.url = server.url("/here")}));
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_EQ(found->status, 200);
    EXPECT_EQ(found->body, "body of /here");
    EXPECT_EQ(found->header("x-answer"), "42");

    const auto missing = runCoroutine(sendOnce({.url = server.url("/missing")}));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->body, "body of /missing");
}

TEST(HttpClient, SendsTheBodyVerbatimWithOnlyTheGivenHeaders) {
    TestHttpServer server([](const httplib::Request&, httplib::Response& response) {
        response.set_content("ok", "text/plain");
    });
    struct Case {
        http::Request request;
        std::string method;
        std::string body;
        std::string contentType;  // empty: none expected
    };
    const Case cases[] = {
        {{.method = "POST", .url = server.url("/form"), .body = "mode=1"}, "POST", "mode=1", ""},
        {{.method = "POST",
          .url = server.url("/json"),
          .headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer t"}},
          .body = "{\"a\":1}"},
         "POST",
         "{\"a\":1}",
         "application/json"},
        {{.method = "PUT", .url = server.url("/put"), .body = ""}, "PUT", "", ""},
        {{.method = "POST", .url = server.url("/no-body")}, "POST", "", ""},
        {{.method = "DELETE", .url = server.url("/delete")}, "DELETE", "", ""},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(runCoroutine(sendOnce(c.request)));
    }
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), std::size(cases));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(cases[i].request.url);
        EXPECT_EQ(seen[i].method, cases[i].method);
        EXPECT_EQ(seen[i].body, cases[i].body);
        EXPECT_EQ(seen[i].header("Content-Type"), cases[i].contentType);
        EXPECT_FALSE(seen[i].hasHeader("Expect"));
    }
    EXPECT_EQ(seen[1].header("Authorization"), "Bearer t");
}

TEST(HttpClient, KeepsCookiesPerClientUntilCleared) {
    TestHttpServer server([](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/login") {
            response.set_header("Set-Cookie", "session=abc; Path=/");
        }
        response.set_content(request.get_header_value("Cookie"), "text/plain");
    });
    const auto cookiesSeen = [&]() -> asio::awaitable<std::vector<std::string>> {
        auto executor = co_await asio::this_coro::executor;
        auto client = http::Client::create(executor);
        auto other = http::Client::create(executor);
        std::vector<std::string> seen;
        const auto ask = [&](http::Client& via) -> asio::awaitable<void> {
            // Named first: g++ 12 copies a braced temporary into a coroutine call bitwise.
            http::Request request{.url = server.url("/a")};
            auto answer = co_await via.send(std::move(request));
            seen.push_back(answer ? answer->body : answer.error().message);
        };
        http::Request loginRequest{.url = server.url("/login")};
        auto login = co_await client->send(std::move(loginRequest));
        EXPECT_TRUE(login);
        co_await ask(*client);
        co_await ask(*other);
        client->clearCookies();
        co_await ask(*client);
        co_return seen;
    };
    EXPECT_EQ(runCoroutine(cookiesSeen()), (std::vector<std::string>{"session=abc", "", ""}));
}

// The clients of one loop share one connection cache, which lives as long as any of them; a
// client trusting other authorities keeps connections of its own.
TEST(HttpClient, ClientsOfOneLoopShareKeptConnectionsUnlessTheyTrustOtherAuthorities) {
    TestHttpServer server(
        [](const httplib::Request&, httplib::Response& response) {
            response.set_content("ok", "text/plain");
        },
        "127.0.0.1", 0, /*keepAlive=*/100);
    const auto run = [&]() -> asio::awaitable<std::vector<bool>> {
        auto executor = co_await asio::this_coro::executor;
        std::vector<bool> answered;
        const auto ask = [&](std::shared_ptr<http::Client> via) -> asio::awaitable<void> {
            http::Request request{.url = server.url("/a")};
            auto answer = co_await via->send(std::move(request));
            answered.push_back(answer && answer->body == "ok");
        };
        auto first = http::Client::create(executor);
        auto second = http::Client::create(executor);
        co_await ask(first);
        first.reset();
        co_await ask(second);
        http::ClientOptions otherTrust{.caFile = "/nonexistent/extra-ca.pem"};
        auto third = http::Client::create(executor, otherTrust);
        co_await ask(third);
        co_await ask(second);
        co_return answered;
    };
    EXPECT_EQ(runCoroutine(run()), (std::vector<bool>{true, true, true, true}));
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1].remotePort, seen[0].remotePort);  // the first client's connection, kept
    EXPECT_NE(seen[2].remotePort, seen[0].remotePort);
    EXPECT_EQ(seen[3].remotePort, seen[0].remotePort);
}

TEST(HttpClient, SilentServerFailsWithinTheTimeOutAsATimeout) {
    testing_support::SilentListener silent;
    const auto url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/x";
    const auto started = std::chrono::steady_clock::now();
    const auto result = runCoroutine(sendOnce({.url = url}, {.timeout = 300ms}));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message.starts_with("Get \"" + url + "\": timeout awaiting"))
        << result.error().message;
    EXPECT_TRUE(http::isTimeout(result.error()));
    EXPECT_TRUE(http::isTimeoutAwaitingHeaders(result.error()));
    EXPECT_GE(elapsed, 300ms);
    EXPECT_LT(elapsed, 3s);
}

TEST(HttpClient, ReportsRefusedConnectionsAndOversizedBodies) {
    TestHttpServer server([](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(5000, 'x'), "text/plain");
    });
    const auto big = runCoroutine(sendOnce({.url = server.url("/big")}, {.maxBodyBytes = 1000}));
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().message,
              "Get \"" + server.url("/big") + "\": response body larger than 1000 bytes");
    EXPECT_FALSE(http::isTimeout(big.error()));

    int closedPort = 0;
    {
        testing_support::SilentListener probe;
        closedPort = probe.port();
    }
    const auto url = "http://127.0.0.1:" + std::to_string(closedPort) + "/";
    const auto refused = runCoroutine(sendOnce({.method = "POST", .url = url, .body = "x"}));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.starts_with("Post \"" + url + "\": "))
        << refused.error().message;
}

TEST(HttpClient, CancellingTheAwaitingCoroutineAbortsTheRequest) {
    testing_support::SilentListener silent;
    const auto url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/x";
    const auto race = [&]() -> asio::awaitable<bool> {
        auto executor = co_await asio::this_coro::executor;
        auto client = http::Client::create(executor, {.timeout = 30s});
        asio::steady_timer timer(executor, 100ms);
        http::Request request{.url = url};
        auto winner =
            co_await (client->send(std::move(request)) || timer.async_wait(asio::use_awaitable));
        co_return winner.index() == 1;
    };
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(runCoroutine(race()));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(HttpClient, ServesManyConcurrentRequestsFromSeveralThreads) {
    std::atomic<int> served = 0;
    TestHttpServer server([&](const httplib::Request& request, httplib::Response& response) {
        ++served;
        response.set_content(request.path, "text/plain");
    });
    const auto many = [&]() -> asio::awaitable<int> {
        auto executor = co_await asio::this_coro::executor;
        auto client = http::Client::create(executor, {.timeout = 10s});
        std::atomic<int> matching = 0;
        // Each request holds the channel: the last sender may still be inside the channel when
        // the receiver, on another loop thread, has its fortieth answer and returns.
        using Done = asio::experimental::concurrent_channel<void(boost::system::error_code)>;
        auto done = std::make_shared<Done>(executor, 64);
        constexpr int kRequests = 40;
        for (int i = 0; i < kRequests; ++i) {
            asio::co_spawn(
                executor,
                [&, i, done]() -> asio::awaitable<void> {
                    const auto path = "/r" + std::to_string(i);
                    http::Request request{.url = server.url(path)};
                    auto answer = co_await client->send(std::move(request));
                    if (answer && answer->body == path) {
                        ++matching;
                    }
                    co_await done->async_send({}, asio::use_awaitable);
                },
                asio::detached);
        }
        for (int i = 0; i < kRequests; ++i) {
            co_await done->async_receive(asio::use_awaitable);
        }
        co_return matching.load();
    };
    EXPECT_EQ(runCoroutine(many(), 2), 40);
    EXPECT_EQ(served.load(), 40);
}

}  // namespace
