#pragma once

// The agent's HTTP client: libcurl's multi interface driven by the Asio event loop.
//
// One `Client` owns one curl multi handle (its connection cache) and, when cookies are kept, one
// cookie store. Every request is a coroutine; thousands of requests in flight cost sockets and
// timers on the event loop, never threads. All curl calls of a client run on the client's own
// strand, so a client may be used from coroutines on any thread of the loop at the same time.
//
// Errors are `common::Error` texts of the form   Get "http://host/path": <cause>   (the method
// capitalised as a word). A request whose time-out runs out fails with a text that
// `isTimeout` recognises; `isTimeoutAwaitingHeaders` tells whether no answer had begun yet.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/async.h"
#include "common/error.h"

namespace http {

struct Header {
    std::string name;
    std::string value;

    bool operator==(const Header&) const = default;
};

struct Request {
    std::string method = "GET";
    std::string url;
    // Sent as given. Without a "Content-Type" of its own a request carries none.
    std::vector<Header> headers;
    // No body at all when empty (as opposed to an empty body).
    std::optional<std::string> body;
    // Overrides the client's overall time-out for this request.
    std::optional<std::chrono::nanoseconds> timeout;
    // Sent as a fresh client would send it: on a connection opened for it alone and closed
    // afterwards, without the client's cookies (and leaving them untouched).
    bool isolated = false;
    // Sent without the client's cookies (and leaving them untouched), on any connection.
    bool withoutCookies = false;
};

struct Response {
    long status = 0;
    // Header fields of the final response, in the order received.
    std::vector<Header> headers;
    std::string body;

    // First field of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
    // Every field of that name, in order.
    std::vector<std::string> headerValues(std::string_view name) const;
};

struct ClientOptions {
    // Overall limit of one request: connect, send, wait and read the whole body. Zero: none.
    std::chrono::nanoseconds timeout{0};
    // A PEM file of certificate authorities trusted for HTTPS besides the system's.
    // Verification is always on.
    std::string caFile;
    bool keepCookies = true;
    bool followRedirects = false;
    // Proxies named by the environment (http_proxy, ...) are ignored unless asked for: miners
    // sit on the farm's LAN.
    bool proxyFromEnvironment = false;
    // A body beyond this size fails the request instead of filling memory.
    std::size_t maxBodyBytes = 64 * 1024 * 1024;
    // Idle connections kept open for later requests; a client that sends many requests to one
    // server at a time keeps as many as it sends at once.
    long keptConnections = 4;
};

class Client : public std::enable_shared_from_this<Client> {
  public:
    static std::shared_ptr<Client> create(asio::any_io_executor executor,
                                          ClientOptions options = {});
    ~Client();

    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Sends one request. The response is returned whatever its status. Cancelling the awaiting
    // coroutine aborts the transfer. The client stays alive while a request is in flight.
    asio::awaitable<common::Result<Response>> send(Request request);

    // Replaces the cookie store by an empty one; requests already in flight keep the old one.
    void clearCookies();
    // The overall limit of requests sent from now on (ClientOptions::timeout).
    void setTimeout(std::chrono::nanoseconds timeout);

    const ClientOptions& options() const;

    struct Engine;

  private:
    Client(asio::any_io_executor executor, ClientOptions options);
    std::unique_ptr<Engine> engine_;
};

bool isTimeout(const common::Error& error);
bool isTimeoutAwaitingHeaders(const common::Error& error);

// "GET" -> "Get", as request errors name the method.
std::string methodWord(std::string_view method);

}  // namespace http
