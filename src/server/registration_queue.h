#pragma once

// Registrations as bounded work on the event loop: a request's miners join one queue, at most
// `running` of them register at a time (each a coroutine: no request thread waits for a miner),
// and a request that would put more than `waiting` miners in the queue is refused whole. The
// queue outlives the web service of a cycle, so a settings restart does not cut a registration
// short; its answer says which miners were still under way.
//
// Thread safety: every operation may be called from any thread.

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "common/async.h"
#include "common/error.h"
#include "server/registration.h"

namespace server {

// The miners of one request and what became of each.
class RegistrationBatch {
  public:
    RegistrationBatch(asio::any_io_executor loop, std::vector<RegistrationRequest> requests);

    const std::vector<RegistrationRequest>& requests() const { return requests_; }
    bool done() const;
    // Waits until every request has an outcome, or `limit` has passed.
    asio::awaitable<void> waitDone(std::chrono::milliseconds limit);
    // One outcome per request, in their order: PENDING for those still under way.
    std::vector<RegistrationOutcome> outcomes() const;

  private:
    friend class RegistrationQueue;
    void finish(std::size_t index, RegistrationOutcome outcome);

    const std::vector<RegistrationRequest> requests_;
    mutable std::mutex mutex_;
    std::vector<std::optional<RegistrationOutcome>> outcomes_;
    std::size_t left_;
    // Receives one signal when the last outcome is in.
    asio::experimental::concurrent_channel<void(boost::system::error_code)> finished_;
};

class RegistrationQueue : public std::enable_shared_from_this<RegistrationQueue> {
  public:
    RegistrationQueue(asio::any_io_executor loop, RegistrationOptions options);

    // Queues every miner of `requests`, or none when they would not fit.
    common::Result<std::shared_ptr<RegistrationBatch>> submit(
        std::vector<RegistrationRequest> requests, RegistrationContext context);

  private:
    struct Item {
        std::shared_ptr<RegistrationBatch> batch;
        std::size_t index = 0;
        RegistrationContext context;
    };
    // Starts waiting miners while fewer than `running` register.
    void pump();

    const asio::any_io_executor loop_;
    const RegistrationOptions options_;
    std::mutex mutex_;
    std::deque<Item> waiting_;
    std::size_t running_ = 0;
    MacClaims claims_;
};

}  // namespace server
