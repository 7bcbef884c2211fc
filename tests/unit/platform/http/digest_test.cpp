#include "platform/http/digest.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <regex>

#include "platform/http/digest_sender.h"
#include "unit/platform/http/digest_check.h"
#include "unit/platform/http/run_coroutine.h"
#include "unit/platform/http/test_http_server.h"

using namespace std::chrono_literals;
using testing_support::runCoroutine;
using testing_support::TestHttpServer;

namespace {

std::string responseOf(const std::string& authorization) {
    std::smatch match;
    std::regex_search(authorization, match, std::regex("response=\"([0-9a-f]+)\""));
    return match[1];
}

TEST(Digest, MatchesThePublishedExamples) {
    struct Case {
        std::string challenge;
        std::string username, password, uri, cnonce;
        std::string wantResponse;
    };
    const Case cases[] = {
        // RFC 7616 section 3.9.1, MD5 and SHA-256.
        {R"(Digest realm="http-auth@example.org", qop="auth, auth-int", algorithm=MD5, nonce="7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v", opaque="FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS")",
         "Mufasa", "Circle of Life", "/dir/index.html",
         "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ", "8ca523f5e9506fed4657c9700eebdbec"},
        {R"(Digest realm="http-auth@example.org", qop="auth, auth-int", algorithm=SHA-256, nonce="7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v", opaque="FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS")",
         "Mufasa", "Circle of Life", "/dir/index.html",
         "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ",
         "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1"},
        // RFC 2617 section 3.5, behind a Basic challenge in the same field.
        {R"(Basic realm="x", Digest realm="testrealm@host.com", qop="auth,auth-int", nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093", opaque="5ccc069c403ebaf9f0171e9517f40e41")",
         "Mufasa", "Circle Of Life", "/dir/index.html", "0a4f113b",
         "6629fae49393a05397450978507c4ef1"},
    };
    for (const auto& c : cases) {
        const auto challenge = http::parseDigestChallenge({c.challenge});
        ASSERT_TRUE(challenge) << challenge.error().message;
        const auto header =
            http::digestAuthorization(*challenge, {c.username, c.password},
                                      {.method = "GET", .uri = c.uri, .cnonce = c.cnonce});
        ASSERT_TRUE(header);
        EXPECT_EQ(responseOf(*header), c.wantResponse);
        EXPECT_NE(header->find("qop=auth, nc=00000001, cnonce=\"" + c.cnonce + "\""),
                  std::string::npos)
            << *header;
        EXPECT_NE(header->find("opaque=\""), std::string::npos);
    }
    EXPECT_EQ(http::parseDigestChallenge({"Basic realm=\"x\""}).error().message,
              "no Digest challenge in WWW-Authenticate");
}

// A miner's web server: Digest-protected unless `open`, recording what it was sent.
struct DigestMinerWeb {
    bool open = false;
    bool sendChallenge = true;
    bool acceptAnything = true;  // false: every answer is 401
    std::unique_ptr<TestHttpServer> server;

    explicit DigestMinerWeb(bool open_, bool challenge, bool accept)
        : open(open_), sendChallenge(challenge), acceptAnything(accept) {
        server = std::make_unique<TestHttpServer>(
            [this](const httplib::Request& request, httplib::Response& response) {
                const bool authorised = request.has_header("Authorization") && verify(request);
                if (open || (authorised && acceptAnything)) {
                    response.set_content("page " + request.body, "text/plain");
                    return;
                }
                response.status = 401;
                if (sendChallenge) {
                    response.set_header(
                        "WWW-Authenticate",
                        R"(Digest realm="antMiner Configuration", nonce="n1", qop="auth")");
                }
                response.set_content(authorised ? "second 401" : "first 401", "text/html");
            });
    }

    static bool verify(const httplib::Request& request) {
        return testing_support::answersDigest(
            request, R"(Digest realm="antMiner Configuration", nonce="n1", qop="auth")", "secret");
    }
};

common::Result<http::Response> sendDigest(const std::string& url,
                                          std::chrono::nanoseconds limit = 5s) {
    return runCoroutine([&]() -> asio::awaitable<common::Result<http::Response>> {
        // Named first: g++ 12 mishandles temporaries (the default options) beside a co_await.
        auto executor = co_await asio::this_coro::executor;
        auto client = http::Client::create(executor);
        http::Request request{.method = "POST", .url = url, .body = "mode=0"};
        http::DigestCredentials credentials{"root", "secret"};
        auto answer = co_await http::sendWithDigest(client, std::move(request),
                                                    std::move(credentials), limit);
        co_return answer;
    }());
}

TEST(DigestSender, ExchangesByTheServersAnswer) {
    struct Case {
        std::string name;
        bool open, challenge, accept;
        std::size_t wantRequests;
        std::string wantBody;  // empty: the missing-challenge error
        long wantStatus;
    };
    const Case cases[] = {
        {"open server answers the first request", true, true, true, 1, "page mode=0", 200},
        {"challenge answered once", false, true, true, 2, "page mode=0", 200},
        {"second 401 is the answer", false, true, false, 2, "second 401", 401},
        {"401 without challenge", false, false, true, 1, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DigestMinerWeb web(c.open, c.challenge, c.accept);
        const auto result = sendDigest(web.server->url("/cgi-bin/find_mode.cgi"));
        const auto seen = web.server->requests();
        ASSERT_EQ(seen.size(), c.wantRequests);
        for (const auto& request : seen) {
            EXPECT_EQ(request.body, "mode=0");
            EXPECT_FALSE(request.hasHeader("Content-Type"));
        }
        EXPECT_FALSE(seen[0].hasHeader("Authorization"));
        if (c.wantBody.empty()) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message, http::kMissingChallenge);
            continue;
        }
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result->status, c.wantStatus);
        EXPECT_EQ(result->body, c.wantBody);
    }
}

// A cookie the client holds is not sent (a fresh client per exchange is what miners have always
// seen), but a connection the server keeps alive is used again.
TEST(DigestSender, KeepsTheClientsCookiesOutAndReusesConnections) {
    TestHttpServer server(
        [&](const httplib::Request& request, httplib::Response& response) {
            if (request.path == "/login") {
                response.set_header("Set-Cookie", "session=abc; Path=/");
                response.set_content("in", "text/plain");
            } else if (!request.has_header("Authorization")) {
                response.status = 401;
                response.set_header("WWW-Authenticate",
                                    R"(Digest realm="r", nonce="n1", qop="auth")");
            } else {
                response.set_content("page", "text/plain");
            }
        },
        "127.0.0.1", 0, /*keepAlive=*/100);
    const auto result = runCoroutine([&]() -> asio::awaitable<common::Result<http::Response>> {
        // Named first: g++ 12 mishandles temporaries (the default options) beside a co_await.
        auto executor = co_await asio::this_coro::executor;
        auto client = http::Client::create(executor);
        http::Request first{.url = server.url("/login")};
        auto login = co_await client->send(std::move(first));
        if (!login) {
            co_return login;
        }
        http::Request request{.url = server.url("/cgi-bin/get_system_info.cgi")};
        http::DigestCredentials credentials{"root", "secret"};
        auto page =
            co_await http::sendWithDigest(client, std::move(request), std::move(credentials), 5s);
        http::Request again{.url = server.url("/login")};
        co_await client->send(std::move(again));
        co_return page;
    }());
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->body, "page");
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_FALSE(seen[1].hasHeader("Cookie"));
    EXPECT_FALSE(seen[2].hasHeader("Cookie"));
    EXPECT_EQ(seen[3].header("Cookie"), "session=abc");  // the client's jar is untouched
    EXPECT_EQ(seen[1].remotePort, seen[0].remotePort);
    EXPECT_EQ(seen[2].remotePort, seen[0].remotePort);
}

// A web server that hands out nonces in turn ("n1", "n2", ...): `rotate()` makes the current
// one stale. It checks every answer against the nonce and nonce count it carries.
struct RotatingNonceWeb {
    std::mutex mutex;
    int nonce = 1;
    bool refuseAll = false;
    std::unique_ptr<TestHttpServer> server;

    RotatingNonceWeb() {
        server = std::make_unique<TestHttpServer>(
            [this](const httplib::Request& request, httplib::Response& response) {
                std::lock_guard lock(mutex);
                const auto current = "n" + std::to_string(nonce);
                const auto got = request.get_header_value("Authorization");
                const bool fresh = got.find("nonce=\"" + current + "\"") != std::string::npos;
                if (fresh && !refuseAll && answers(request, current)) {
                    response.set_content("page", "text/plain");
                    return;
                }
                response.status = 401;
                const std::string stale = fresh || got.empty() ? "" : ", stale=true";
                response.set_header("WWW-Authenticate", R"(Digest realm="r", nonce=")" + current +
                                                            R"(", qop="auth")" + stale);
                response.set_content("refused", "text/html");
            },
            "127.0.0.1", 0, /*keepAlive=*/100);
    }

    void rotate() {
        std::lock_guard lock(mutex);
        ++nonce;
    }

    static bool answers(const httplib::Request& request, const std::string& nonce) {
        return testing_support::answersDigest(
            request, R"(Digest realm="r", nonce=")" + nonce + R"(", qop="auth")", "secret");
    }
};

TEST(DigestSender, AKeptChallengeAuthorisesAtOnceUntilTheServerRefusesIt) {
    RotatingNonceWeb web;
    http::DigestSession session;
    const auto get = [&] {
        return runCoroutine([&]() -> asio::awaitable<common::Result<http::Response>> {
            auto executor = co_await asio::this_coro::executor;
            auto client = http::Client::create(executor);
            http::Request request{.url = web.server->url("/cgi-bin/get_network_info.cgi")};
            http::DigestCredentials credentials{"root", "secret"};
            auto answer = co_await http::sendWithDigest(client, std::move(request),
                                                        std::move(credentials), 5s, &session);
            co_return answer;
        }());
    };
    struct Step {
        const char* name;
        std::function<void()> before;
        std::size_t wantRequests;
        long wantStatus;
        const char* wantNonceCount;  // of the last request
    };
    const Step steps[] = {
        {"first page: challenge, then answer", [] {}, 2, 200, "nc=00000001"},
        {"second page: one authorised request", [] {}, 1, 200, "nc=00000002"},
        {"third page: the count goes on", [] {}, 1, 200, "nc=00000003"},
        {"stale nonce: refused once, answered anew", [&] { web.rotate(); }, 2, 200, "nc=00000001"},
        {"credentials refused: the second 401 is the answer",
         [&] {
             std::lock_guard lock(web.mutex);
             web.refuseAll = true;
         },
         2, 401, "nc=00000001"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.before();
        const auto before = web.server->requests().size();
        const auto answer = get();
        ASSERT_TRUE(answer) << answer.error().message;
        EXPECT_EQ(answer->status, step.wantStatus);
        const auto seen = web.server->requests();
        ASSERT_EQ(seen.size() - before, step.wantRequests);
        EXPECT_NE(seen.back().header("Authorization").find(step.wantNonceCount), std::string::npos)
            << seen.back().header("Authorization");
    }
}

}  // namespace
