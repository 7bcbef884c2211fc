#pragma once

// Inside of `http::Client`: the curl multi handle, the socket watchers and the timer that let
// the Asio loop drive it, and the transfers in flight. Everything here runs on `strand`.

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/http/client.h"

namespace http {

using CompletionHandler = asio::any_completion_handler<void(common::Result<Response>)>;

struct CookieStore {
    CURLSH* share = nullptr;
    CookieStore();
    ~CookieStore();
};

struct Transfer {
    std::uint64_t id = 0;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    std::shared_ptr<CookieStore> cookies;  // outlives `easy`
    std::string method;
    std::string url;
    Response response;
    std::size_t maxBodyBytes = 0;
    bool bodyTooLarge = false;
    std::string extraCaFile;  // PEM file trusted besides the system's authorities
    char errorText[CURL_ERROR_SIZE] = {};
    // Optional because move-assigning an any_completion_handler recurses forever in Boost 1.81;
    // it is only ever move-constructed (emplace).
    std::optional<CompletionHandler> handler;

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer();
};

struct SocketWatch {
    explicit SocketWatch(asio::strand<asio::any_io_executor>& strand) : descriptor(strand) {}
    asio::posix::stream_descriptor descriptor;
    int wanted = 0;  // CURL_POLL_IN / CURL_POLL_OUT bits
    bool readPending = false;
    bool writePending = false;
    bool released = false;
};

struct Client::Engine {
    Engine(asio::any_io_executor executor, ClientOptions options);
    ~Engine();

    void start(Request request, CompletionHandler handler);
    void abort(std::uint64_t id, std::string reason);
    std::shared_ptr<CookieStore> currentCookies();
    void replaceCookies();

    asio::strand<asio::any_io_executor> strand;
    ClientOptions options;
    // options.timeout as it stands now (setTimeout), in nanoseconds.
    std::atomic<std::int64_t> timeoutNs{0};
    std::weak_ptr<Client> owner;

  private:
    static int onSocket(CURL* easy, curl_socket_t socket, int what, void* engine, void*);
    static int onTimer(CURLM* multi, long timeoutMs, void* engine);

    common::Result<std::unique_ptr<Transfer>> prepare(Request request);
    void watch(curl_socket_t socket, int what);
    void arm(curl_socket_t socket, const std::shared_ptr<SocketWatch>& watch);
    void act(curl_socket_t socket, int events);
    void collectFinished();
    void complete(std::unique_ptr<Transfer> transfer, common::Result<Response> result);

    CURLM* multi_ = nullptr;
    asio::steady_timer timer_;
    std::unordered_map<curl_socket_t, std::shared_ptr<SocketWatch>> watches_;
    std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> transfers_;
    std::uint64_t nextId_ = 1;
    std::mutex cookieMutex_;
    std::shared_ptr<CookieStore> cookies_;
};

// Sets up the easy handle of one request; the error names what curl refused.
common::Status configureEasy(Transfer& transfer, const Request& request,
                             const ClientOptions& options, std::chrono::nanoseconds timeout);
// The outcome of a finished transfer.
common::Result<Response> finishTransfer(Transfer& transfer, CURLcode code);

}  // namespace http
