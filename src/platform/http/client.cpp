// A client: its options and cookie store, and requests handed to the shared multi handle.

#include "platform/http/client.h"

#include <algorithm>
#include <mutex>

#include "platform/http/curl_engine.h"

namespace http {
namespace {

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

CookieStore::CookieStore() : share(curl_share_init()) {
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
}

CookieStore::~CookieStore() {
    curl_share_cleanup(share);
}

ExtraAuthorities::~ExtraAuthorities() {
    X509_STORE_free(extended);
}

Client::Engine::Engine(asio::any_io_executor executor, ClientOptions opts)
    : options(std::move(opts)),
      timeoutNs(options.timeout.count()),
      multi(Multi::shared(executor, options.caFile, std::max(options.keptConnections, 0L))) {
    if (!options.caFile.empty()) {
        extraAuthorities = std::make_shared<ExtraAuthorities>(options.caFile);
    }
}

Client::Engine::~Engine() {
    multi->leave(std::max(options.keptConnections, 0L));
}

std::shared_ptr<CookieStore> Client::Engine::currentCookies() {
    std::lock_guard lock(cookieMutex_);
    if (!cookies_ && options.keepCookies) {
        cookies_ = std::make_shared<CookieStore>();
    }
    return cookies_;
}

void Client::Engine::replaceCookies() {
    std::lock_guard lock(cookieMutex_);
    cookies_.reset();  // the next request that carries cookies starts an empty store
}

common::Result<std::unique_ptr<Transfer>> Client::Engine::prepare(Request request) {
    auto transfer = std::make_unique<Transfer>();
    transfer->id = multi->nextId();
    transfer->method = request.method;
    transfer->url = request.url;
    transfer->maxBodyBytes = options.maxBodyBytes;
    transfer->extraAuthorities = extraAuthorities;
    if (!request.isolated && !request.withoutCookies) {
        transfer->cookies = currentCookies();
    }
    transfer->easy = curl_easy_init();
    if (transfer->easy == nullptr) {
        return common::fail(methodWord(request.method) + " \"" + request.url +
                            "\": cannot create a curl handle");
    }
    const std::chrono::nanoseconds timeout(timeoutNs.load());
    if (auto configured = configureEasy(*transfer, request, options, timeout); !configured) {
        return std::unexpected(configured.error());
    }
    return transfer;
}

Client::Client(asio::any_io_executor executor, ClientOptions options)
    : engine_(std::make_unique<Engine>(std::move(executor), std::move(options))) {}

Client::~Client() = default;

std::shared_ptr<Client> Client::create(asio::any_io_executor executor, ClientOptions options) {
    initCurlOnce();
    return std::shared_ptr<Client>(new Client(std::move(executor), std::move(options)));
}

asio::awaitable<common::Result<Response>> Client::send(Request request) {
    // The initiation is named rather than passed as a temporary: g++ 12 mishandles non-trivial
    // temporaries inside a co_await expression (copied bitwise, destroyed twice).
    auto initiation = [self = shared_from_this()](auto handler, Request request) {
        auto& multi = *self->engine_->multi;
        asio::dispatch(multi.strand, [self, request = std::move(request),
                                      handler = CompletionHandler(std::move(handler))]() mutable {
            auto& engine = *self->engine_;
            engine.multi->start(engine.prepare(std::move(request)), std::move(handler));
        });
    };
    auto result = co_await asio::async_initiate<decltype(asio::use_awaitable),
                                                void(common::Result<Response>)>(
        std::move(initiation), asio::use_awaitable, std::move(request));
    co_return result;
}

void Client::clearCookies() {
    engine_->replaceCookies();
}

void Client::setTimeout(std::chrono::nanoseconds timeout) {
    engine_->timeoutNs.store(timeout.count());
}

const ClientOptions& Client::options() const {
    return engine_->options;
}

}  // namespace http
