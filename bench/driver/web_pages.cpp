/*
 * Fetches the same three pages round after round through one of two HTTP clients and returns how
 * many fetches failed, so that their costs can be compared. Both paths are coroutines that ask for
 * one page at a time and keep their connection and Digest state in objects living across all
 * rounds. The Beast path sends a request, and on a 401 stores the challenge and sends the request
 * again with an answer to it. Later requests reuse that challenge, so the extra exchange is needed
 * only when the server refuses again.
 */
#include "web_pages.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <optional>
#include <vector>

#include "platform/http/client.h"
#include "platform/http/digest.h"
#include "platform/http/digest_sender.h"
#include "platform/http/digest_session.h"

namespace bench {
namespace {

namespace beast = boost::beast;
using namespace std::chrono_literals;

const std::vector<std::string> kPages = {
    "/cgi-bin/get_network_info.cgi", "/cgi-bin/get_kernel_log.cgi", "/cgi-bin/get_system_log.cgi"};
const http::DigestCredentials kCredentials{"root", "root"};

// Counts one failure for each page without a 200 answer: 10 rounds make 30 fetches, so the result
// lies between 0 and 30. `session` outlives every request and carries the Digest state from one to
// the next.
asio::awaitable<int> throughCurl(std::string host, int rounds) {
    const auto executor = co_await asio::this_coro::executor;
    auto client = http::Client::create(executor);
    http::DigestSession session;
    int failed = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const auto& page : kPages) {
            // Every argument named first (see the g++ 12 pitfalls in docs/architecture.md).
            http::Request request{.method = "GET", .url = "http://" + host + page};
            // Fresh copies each time, because the call below moves its arguments away and the next
            // page needs them again.
            auto credentials = kCredentials;
            auto shared = client;
            const std::chrono::nanoseconds limit = 1s;
            auto answer = co_await http::sendWithDigest(std::move(shared), std::move(request),
                                                        std::move(credentials), limit, &session);
            failed += answer && answer->status == 200 ? 0 : 1;
        }
    }
    co_return failed;
}

// One kept connection and its Digest state.
class BeastPages {
  public:
    BeastPages(asio::any_io_executor executor, std::string host)
        : stream_(std::move(executor)), host_(std::move(host)) {}

    // Returns 0 for a 200 and 1 for anything else. Two attempts at most: a first 401 supplies a
    // challenge, a second 401 ends the fetch as failed. A transport error is not retried; it
    // counts as a failure at once.
    asio::awaitable<int> fetch(const std::string& page) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto status = co_await exchange(page);
            if (!status) {
                co_return 1;
            }
            if (*status != 401) {
                co_return *status == 200 ? 0 : 1;
            }
            // The challenge of the 401 answers the same request once more.
            auto challenge = http::parseDigestChallenge(refusedChallenge_);
            if (!challenge) {
                co_return 1;
            }
            challenge_ = std::move(*challenge);
            // The count belongs to one server nonce, so a new challenge starts it over; the next
            // request sends 1.
            nonceCount_ = 0;
        }
        co_return 1;
    }

  private:
    // One request and its reply on the kept connection, opened first if needed. Gives the HTTP
    // status, or nothing when connecting, authorizing, writing or reading failed.
    asio::awaitable<std::optional<unsigned>> exchange(const std::string& page) {
        if (!stream_.socket().is_open()) {
            // `host_` must be a numeric address: make_address does not resolve names and throws on
            // them.
            const asio::ip::tcp::endpoint miner(asio::ip::make_address(host_), 80);
            stream_.expires_after(1s);
            // as_tuple delivers the error as a value, so a refused or late connection is a counted
            // failure and not an exception.
            auto [connected] =
                co_await stream_.async_connect(miner, asio::as_tuple(asio::use_awaitable));
            if (connected) {
                co_return std::nullopt;
            }
        }
        beast::http::request<beast::http::empty_body> request{beast::http::verb::get, page, 11};
        request.set(beast::http::field::host, host_);
        if (challenge_) {
            // The count is raised for every authorized request, as Digest requires of a reused
            // nonce: 1, 2, 3 and so on.
            auto authorization = http::digestAuthorization(
                *challenge_, kCredentials,
                {.method = "GET", .uri = page, .nonceCount = ++nonceCount_});
            if (!authorization) {
                co_return std::nullopt;
            }
            request.set(beast::http::field::authorization, *authorization);
        }
        // One second for the write and the read together, as the deadline is not set again between
        // them.
        stream_.expires_after(1s);
        auto [wrote, written] = co_await beast::http::async_write(
            stream_, request, asio::as_tuple(asio::use_awaitable));
        beast::http::response<beast::http::string_body> response;
        if (!wrote) {
            auto [read, bytes] = co_await beast::http::async_read(
                stream_, buffer_, response, asio::as_tuple(asio::use_awaitable));
            // From here `wrote` holds the error of whichever step failed, so one check below
            // covers both.
            wrote = read;
        }
        if (wrote) {
            stream_.close();  // closed by the miner meanwhile: the next request opens another
            buffer_.clear();
            co_return std::nullopt;
        }
        if (response.result_int() == 401) {
            // Copied out, since the header's text dies with the local response while fetch()
            // parses it afterwards.
            refusedChallenge_ = {std::string(response[beast::http::field::www_authenticate])};
        }
        // Closing makes the next exchange reconnect, and clearing drops leftover bytes that would
        // be read as the start of the next connection's reply.
        if (!response.keep_alive()) {
            stream_.close();
            buffer_.clear();
        }
        co_return response.result_int();
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::string host_;
    std::optional<http::DigestChallenge> challenge_;
    unsigned nonceCount_ = 0;
    std::vector<std::string> refusedChallenge_;
};

asio::awaitable<int> throughBeast(std::string host, int rounds) {
    const auto executor = co_await asio::this_coro::executor;
    // Declared outside the loops so that all rounds share one connection and one challenge.
    BeastPages pages(executor, std::move(host));
    int failed = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const auto& page : kPages) {
            failed += co_await pages.fetch(page);
        }
    }
    co_return failed;
}

}  // namespace

asio::awaitable<int> fetchPages(WebTransport transport, std::string host, int rounds) {
    if (transport == WebTransport::Curl) {
        co_return co_await throughCurl(std::move(host), rounds);
    }
    co_return co_await throughBeast(std::move(host), rounds);
}

}  // namespace bench
