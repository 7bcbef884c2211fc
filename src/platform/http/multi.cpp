// The curl multi handle driven by the Asio loop (curl_multi_socket_action): curl tells which
// sockets to watch and when to wake it; stream_descriptor waits and a steady timer do the
// watching, all on the multi's strand.

#include <boost/asio/append.hpp>
#include <map>
#include <mutex>
#include <vector>

#include "common/event_loops.h"
#include "platform/http/curl_engine.h"

namespace http {
namespace {

// The loop itself rather than a strand of the client that came first: the multi's strand must
// not queue behind one device's work.
asio::any_io_executor loopExecutor(const asio::any_io_executor& executor) {
    if (const auto* loop = executor.target<asio::io_context::executor_type>()) {
        return *loop;
    }
    if (const auto* strand = executor.target<asio::strand<asio::io_context::executor_type>>()) {
        return strand->get_inner_executor();
    }
    if (const auto* strand = executor.target<asio::strand<asio::any_io_executor>>()) {
        return strand->get_inner_executor();
    }
    return executor;
}

// Clients per multi handle. One handle for all would cost the least memory, but curl looks for
// dead idle connections once a second by walking its whole cache from the start again after
// each one it closes, and miners close idle connections within seconds: over a thousand miners'
// kept connections that walk grows with the square of the cache. Small groups keep it short and
// still share the handle's ~45 KiB among them.
constexpr long kClientsPerMulti = 16;

// The multi handles of one execution context, by extra CA file. An Asio service, so that a
// context's handles never outlive it and a later context never finds them.
class MultiRegistry : public asio::execution_context::service {
  public:
    using key_type = MultiRegistry;
    static inline asio::execution_context::id id;

    explicit MultiRegistry(asio::execution_context& context) : service(context) {}

    // A handle with room for one more client, which joins it.
    std::shared_ptr<Multi> join(const asio::any_io_executor& executor,
                                const std::string& extraCaFile, long keptConnections) {
        std::lock_guard lock(mutex_);
        auto& group = multis_[extraCaFile];
        std::erase_if(group, [](const std::weak_ptr<Multi>& slot) { return slot.expired(); });
        for (const auto& slot : group) {
            if (auto multi = slot.lock(); multi && multi->clients() < kClientsPerMulti) {
                multi->join(keptConnections);
                return multi;
            }
        }
        auto multi = std::make_shared<Multi>(loopExecutor(executor));
        multi->join(keptConnections);
        group.push_back(multi);
        return multi;
    }

  private:
    void shutdown() override {}

    std::mutex mutex_;
    std::map<std::string, std::vector<std::weak_ptr<Multi>>> multis_;
};

}  // namespace

std::shared_ptr<Multi> Multi::shared(const asio::any_io_executor& executor,
                                     const std::string& extraCaFile, long keptConnections) {
    auto& context = asio::query(executor, asio::execution::context);
    return asio::use_service<MultiRegistry>(context).join(executor, extraCaFile, keptConnections);
}

Multi::Multi(asio::any_io_executor executor)
    : strand(common::isThisThreadsLoop(executor) ? executor : asio::make_strand(executor)),
      multi_(curl_multi_init()),
      timer_(strand) {
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &Multi::onSocket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &Multi::onTimer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
}

Multi::~Multi() {
    transfers_.clear();  // nothing is in flight: a request holds its client, which holds this
    for (auto& [socket, watch] : watches_) {
        watch->released = true;
        watch->descriptor.release();  // the socket belongs to curl
    }
    watches_.clear();
    timer_.cancel();
    curl_multi_cleanup(multi_);
}

void Multi::join(long keptConnections) {
    ++clients_;
    keptConnections_ += keptConnections;
}

void Multi::leave(long keptConnections) {
    --clients_;
    keptConnections_ -= keptConnections;
}

void Multi::start(common::Result<std::unique_ptr<Transfer>> prepared, CompletionHandler handler) {
    if (!prepared) {
        auto failed = std::make_unique<Transfer>();
        failed->handler.emplace(std::move(handler));
        complete(std::move(failed), std::unexpected(prepared.error()));
        return;
    }
    if (const long limit = std::max(keptConnections_.load(), 1L); limit != cacheLimit_) {
        cacheLimit_ = limit;
        curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, limit);
    }
    auto transfer = std::move(*prepared);
    transfer->handler.emplace(std::move(handler));
    auto slot = asio::get_associated_cancellation_slot(*transfer->handler);
    if (slot.is_connected()) {
        slot.assign(
            [weak = weak_from_this(), id = transfer->id, strand = strand](asio::cancellation_type) {
                asio::post(strand, [weak, id] {
                    if (auto multi = weak.lock()) {
                        multi->abort(id, "request cancelled");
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

void Multi::abort(std::uint64_t id, std::string reason) {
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

void Multi::complete(std::unique_ptr<Transfer> transfer, common::Result<Response> result) {
    auto handler = std::move(*transfer->handler);
    transfer.reset();
    auto slot = asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected()) {
        slot.clear();
    }
    // Runs the handler on its own executor (the awaiting coroutine's), never inline here.
    asio::post(strand, asio::append(std::move(handler), std::move(result)));
}

int Multi::onSocket(CURL*, curl_socket_t socket, int what, void* multi, void*) {
    static_cast<Multi*>(multi)->watch(socket, what);
    return 0;
}

int Multi::onTimer(CURLM*, long timeoutMs, void* multi) {
    auto* self = static_cast<Multi*>(multi);
    self->timer_.cancel();
    if (timeoutMs < 0) {
        return 0;
    }
    self->timer_.expires_after(std::chrono::milliseconds(timeoutMs));
    self->timer_.async_wait(asio::bind_executor(
        self->strand, [weak = self->weak_from_this()](boost::system::error_code ec) {
            auto multi = weak.lock();
            if (!ec && multi) {
                multi->act(CURL_SOCKET_TIMEOUT, 0);
            }
        }));
    return 0;
}

void Multi::watch(curl_socket_t socket, int what) {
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

void Multi::arm(curl_socket_t socket, const std::shared_ptr<SocketWatch>& watch) {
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
            asio::bind_executor(strand, [weak = weak_from_this(), watch, socket, readable,
                                         bit](boost::system::error_code ec) {
                (readable ? watch->readPending : watch->writePending) = false;
                auto multi = weak.lock();
                if (ec || !multi || watch->released || (watch->wanted & bit) == 0) {
                    return;
                }
                multi->act(socket, readable ? CURL_CSELECT_IN : CURL_CSELECT_OUT);
                if (!watch->released) {
                    multi->arm(socket, watch);
                }
            }));
    };
    waitFor(true);
    waitFor(false);
}

void Multi::act(curl_socket_t socket, int events) {
    int running = 0;
    curl_multi_socket_action(multi_, socket, events, &running);
    collectFinished();
}

void Multi::collectFinished() {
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

}  // namespace http
