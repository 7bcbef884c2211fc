#pragma once

// Inside of `http::Client`. The curl multi handle, the socket watchers and the timer that let the
// Asio loop drive it, and the transfers in flight live in a `Multi` that a small group of the
// clients of one event loop share (clients trusting another extra CA file get their own): one
// multi handle holds ~45 KiB of hash tables and a closing handle of its own, which a thousand
// miners' clients each paid for while holding one kept connection apiece. A client keeps only its
// options and its cookie store. Everything in a `Multi` runs on its strand.

#include <curl/curl.h>
#include <openssl/x509.h>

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

// A PEM file of authorities trusted besides the system's, added to the certificate store of
// each TLS connection a client makes. curl hands every connection of a multi handle the one
// store it keeps (loaded once from the system's bundle), so the file goes into that store once,
// not once per connection; a connection with a store of its own gets the file read into it.
struct ExtraAuthorities {
    explicit ExtraAuthorities(std::string path) : file(std::move(path)) {}
    ~ExtraAuthorities();
    ExtraAuthorities(const ExtraAuthorities&) = delete;
    ExtraAuthorities& operator=(const ExtraAuthorities&) = delete;

    const std::string file;
    std::mutex mutex;
    // The store the file was last added to, with a reference held so that its address cannot
    // be taken by another store while it is remembered here.
    X509_STORE* extended = nullptr;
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
    std::shared_ptr<ExtraAuthorities> extraAuthorities;  // none: the system's alone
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
    explicit SocketWatch(const asio::any_io_executor& strand) : descriptor(strand) {}
    asio::posix::stream_descriptor descriptor;
    int wanted = 0;  // CURL_POLL_IN / CURL_POLL_OUT bits
    bool readPending = false;
    bool writePending = false;
    bool released = false;
};

class Multi : public std::enable_shared_from_this<Multi> {
  public:
    // A multi handle of the clients on `executor`'s event loop that trust `extraCaFile`, joined
    // by the caller with the idle connections it wants kept.
    static std::shared_ptr<Multi> shared(const asio::any_io_executor& executor,
                                         const std::string& extraCaFile, long keptConnections);

    explicit Multi(asio::any_io_executor executor);
    ~Multi();
    Multi(const Multi&) = delete;
    Multi& operator=(const Multi&) = delete;

    // A client joins at creation and leaves when destroyed: the connection cache keeps as many
    // idle connections as the clients that share it want kept together.
    void join(long keptConnections);
    void leave(long keptConnections);
    long clients() const { return clients_.load(); }

    // On `strand`: a fresh transfer id.
    std::uint64_t nextId() { return nextId_++; }
    // On `strand`: runs the prepared transfer, or fails at once with why it could not be made.
    void start(common::Result<std::unique_ptr<Transfer>> prepared, CompletionHandler handler);

    // A strand of the loop, or the loop itself when it is one of the agent's event loops (one
    // thread: nothing to serialise).
    asio::any_io_executor strand;

  private:
    static int onSocket(CURL* easy, curl_socket_t socket, int what, void* multi, void*);
    static int onTimer(CURLM* multi, long timeoutMs, void* self);

    void abort(std::uint64_t id, std::string reason);
    void watch(curl_socket_t socket, int what);
    void arm(curl_socket_t socket, const std::shared_ptr<SocketWatch>& watch);
    void act(curl_socket_t socket, int events);
    void collectFinished();
    void complete(std::unique_ptr<Transfer> transfer, common::Result<Response> result);

    CURLM* multi_ = nullptr;
    asio::steady_timer timer_;
    std::atomic<long> clients_{0};
    std::atomic<long> keptConnections_{0};
    long cacheLimit_ = 0;  // what CURLMOPT_MAXCONNECTS was last set to
    std::unordered_map<curl_socket_t, std::shared_ptr<SocketWatch>> watches_;
    std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> transfers_;
    std::uint64_t nextId_ = 1;
};

struct Client::Engine {
    Engine(asio::any_io_executor executor, ClientOptions options);
    ~Engine();

    // On the multi's strand: the easy handle of `request`.
    common::Result<std::unique_ptr<Transfer>> prepare(Request request);
    void replaceCookies();

    ClientOptions options;
    // options.timeout as it stands now (setTimeout), in nanoseconds.
    std::atomic<std::int64_t> timeoutNs{0};
    std::shared_ptr<Multi> multi;
    std::shared_ptr<ExtraAuthorities> extraAuthorities;  // null without options.caFile

  private:
    // The store, made at the first request that carries cookies: most clients never do.
    std::shared_ptr<CookieStore> currentCookies();

    std::mutex cookieMutex_;
    std::shared_ptr<CookieStore> cookies_;
};

// Sets up the easy handle of one request; the error names what curl refused.
common::Status configureEasy(Transfer& transfer, const Request& request,
                             const ClientOptions& options, std::chrono::nanoseconds timeout);
// The outcome of a finished transfer.
common::Result<Response> finishTransfer(Transfer& transfer, CURLcode code);

}  // namespace http
