// The curl multi handle driven by the Asio loop (curl_multi_socket_action): curl tells which
// sockets to watch and when to wake it; stream_descriptor waits and a steady timer do the
// watching, all on the client's strand.

#include "platform/http/client.h"

#include <boost/asio/append.hpp>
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

Client::Engine::Engine(asio::any_io_executor executor, ClientOptions opts)
    : strand(asio::make_strand(executor)),
      options(std::move(opts)),
      timeoutNs(options.timeout.count()),
      multi_(curl_multi_init()),
      timer_(strand) {
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &Engine::onSocket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &Engine::onTimer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    if (options.keepCookies) {
        cookies_ = std::make_shared<CookieStore>();
    }
}

Client::Engine::~Engine() {
    transfers_.clear();  // nothing is in flight: every request holds its client
    for (auto& [socket, watch] : watches_) {
        watch->released = true;
        watch->descriptor.release();  // the socket belongs to curl
    }
    watches_.clear();
    timer_.cancel();
    curl_multi_cleanup(multi_);
}

std::shared_ptr<CookieStore> Client::Engine::currentCookies() {
    std::lock_guard lock(cookieMutex_);
    return cookies_;
}

void Client::Engine::replaceCookies() {
    auto fresh = std::make_shared<CookieStore>();
    std::lock_guard lock(cookieMutex_);
    if (cookies_) {
        cookies_ = std::move(fresh);
    }
}

common::Result<std::unique_ptr<Transfer>> Client::Engine::prepare(Request request) {
    auto transfer = std::make_unique<Transfer>();
    transfer->id = nextId_++;
    transfer->method = request.method;
    transfer->url = request.url;
    transfer->maxBodyBytes = options.maxBodyBytes;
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

void Client::Engine::start(Request request, CompletionHandler handler) {
    auto prepared = prepare(std::move(request));
    if (!prepared) {
        auto failed = std::make_unique<Transfer>();
        failed->handler.emplace(std::move(handler));
        complete(std::move(failed), std::unexpected(prepared.error()));
        return;
    }
    auto transfer = std::move(*prepared);
    transfer->handler.emplace(std::move(handler));
    auto slot = asio::get_associated_cancellation_slot(*transfer->handler);
    if (slot.is_connected()) {
        slot.assign([owner = owner, id = transfer->id, strand = strand](asio::cancellation_type) {
            asio::post(strand, [owner, id] {
                if (auto client = owner.lock()) {
                    client->engine_->abort(id, "request cancelled");
                }
            });
        });
    }
    CURL* easy = transfer->easy;
    const auto id = transfer->id;
    transfers_.emplace(id, std::move(transfer));
    if (const auto code = curl_multi_add_handle(multi_, easy); code != CURLM_OK) {
        auto node = transfers_.extract(id);
        auto failed = std::move(node.mapped());
        complete(std::move(failed), common::fail(methodWord(failed->method) + " \"" + failed->url +
                                                 "\": " + curl_multi_strerror(code)));
    }
}

void Client::Engine::abort(std::uint64_t id, std::string reason) {
    auto found = transfers_.find(id);
    if (found == transfers_.end()) {
        return;
    }
    auto transfer = std::move(found->second);
    transfers_.erase(found);
    curl_multi_remove_handle(multi_, transfer->easy);
    const auto text = methodWord(transfer->method) + " \"" + transfer->url + "\": " + reason;
    complete(std::move(transfer), common::fail(text));
}

void Client::Engine::complete(std::unique_ptr<Transfer> transfer, common::Result<Response> result) {
    auto handler = std::move(*transfer->handler);
    transfer.reset();
    auto slot = asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected()) {
        slot.clear();
    }
    // Runs the handler on its own executor (the awaiting coroutine's), never inline here.
    asio::post(strand, asio::append(std::move(handler), std::move(result)));
}

int Client::Engine::onSocket(CURL*, curl_socket_t socket, int what, void* engine, void*) {
    static_cast<Engine*>(engine)->watch(socket, what);
    return 0;
}

int Client::Engine::onTimer(CURLM*, long timeoutMs, void* engine) {
    auto* self = static_cast<Engine*>(engine);
    self->timer_.cancel();
    if (timeoutMs < 0) {
        return 0;
    }
    self->timer_.expires_after(std::chrono::milliseconds(timeoutMs));
    self->timer_.async_wait(
        asio::bind_executor(self->strand, [owner = self->owner](boost::system::error_code ec) {
            auto client = owner.lock();
            if (!ec && client) {
                client->engine_->act(CURL_SOCKET_TIMEOUT, 0);
            }
        }));
    return 0;
}

void Client::Engine::watch(curl_socket_t socket, int what) {
    if (what == CURL_POLL_REMOVE) {
        if (auto found = watches_.find(socket); found != watches_.end()) {
            found->second->released = true;
            found->second->descriptor.release();
            watches_.erase(found);
        }
        return;
    }
    auto& entry = watches_[socket];
    if (!entry) {
        entry = std::make_shared<SocketWatch>(strand);
        entry->descriptor.assign(socket);
    }
    entry->wanted = what;
    arm(socket, entry);
}

void Client::Engine::arm(curl_socket_t socket, const std::shared_ptr<SocketWatch>& watch) {
    const auto waitFor = [&](bool readable) {
        auto& pending = readable ? watch->readPending : watch->writePending;
        const int bit = readable ? CURL_POLL_IN : CURL_POLL_OUT;
        if (pending || (watch->wanted & bit) == 0) {
            return;
        }
        pending = true;
        watch->descriptor.async_wait(
            readable ? asio::posix::descriptor_base::wait_read
                     : asio::posix::descriptor_base::wait_write,
            asio::bind_executor(strand, [owner = owner, watch, socket, readable,
                                         bit](boost::system::error_code ec) {
                (readable ? watch->readPending : watch->writePending) = false;
                auto client = owner.lock();
                if (ec || !client || watch->released || (watch->wanted & bit) == 0) {
                    return;
                }
                auto& engine = *client->engine_;
                engine.act(socket, readable ? CURL_CSELECT_IN : CURL_CSELECT_OUT);
                if (!watch->released) {
                    engine.arm(socket, watch);
                }
            }));
    };
    waitFor(true);
    waitFor(false);
}

void Client::Engine::act(curl_socket_t socket, int events) {
    int running = 0;
    curl_multi_socket_action(multi_, socket, events, &running);
    collectFinished();
}

void Client::Engine::collectFinished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        void* id = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &id);
        const auto code = message->data.result;
        auto found = transfers_.find(reinterpret_cast<std::uintptr_t>(id));
        if (found == transfers_.end()) {
            continue;
        }
        auto transfer = std::move(found->second);
        transfers_.erase(found);
        curl_multi_remove_handle(multi_, transfer->easy);
        auto result = finishTransfer(*transfer, code);
        complete(std::move(transfer), std::move(result));
    }
}

Client::Client(asio::any_io_executor executor, ClientOptions options)
    : engine_(std::make_unique<Engine>(std::move(executor), std::move(options))) {}

Client::~Client() = default;

std::shared_ptr<Client> Client::create(asio::any_io_executor executor, ClientOptions options) {
    initCurlOnce();
    std::shared_ptr<Client> client(new Client(std::move(executor), std::move(options)));
    client->engine_->owner = client;
    return client;
}

asio::awaitable<common::Result<Response>> Client::send(Request request) {
    // The initiation is named rather than passed as a temporary: g++ 12 mishandles non-trivial
    // temporaries inside a co_await expression (copied bitwise, destroyed twice).
    auto initiation = [self = shared_from_this()](auto handler, Request request) {
        asio::dispatch(self->engine_->strand,
                       [self, request = std::move(request),
                        handler = CompletionHandler(std::move(handler))]() mutable {
                           self->engine_->start(std::move(request), std::move(handler));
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
