/*
 * Turns a request's miners into coroutines on one event loop and gathers their outcomes in a
 * batch. Submitting appends one item per miner and pumps the queue; each completion handler
 * records its outcome, frees its running slot and pumps again, so the queue drains without a
 * thread of its own. Queue and batch have separate mutexes that are never held together.
 */
#include "server/registration_queue.h"

#include <boost/asio/experimental/parallel_group.hpp>
#include <exception>

#include "logger/logger.h"

namespace server {

// Members initialise in declaration order, so requests_ is filled before its size sets outcomes_
// and left_. The channel buffers one message, which keeps the signal when the last outcome arrives
// before anyone waits.
RegistrationBatch::RegistrationBatch(asio::any_io_executor loop,
                                     std::vector<RegistrationRequest> requests)
    : requests_(std::move(requests)),
      outcomes_(requests_.size()),
      left_(requests_.size()),
      finished_(std::move(loop), 1) {}

asio::awaitable<void> RegistrationBatch::waitDone(std::chrono::milliseconds limit) {
    // An empty batch starts with left_ at 0 and never gets a signal; without this check it would
    // wait out the whole limit.
    if (done()) {
        co_return;
    }
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    auto group = asio::experimental::make_parallel_group(finished_.async_receive(asio::deferred),
                                                         timer.async_wait(asio::deferred));
    // Whichever operation ends first cancels the other. The result is dropped, so a caller learns
    // from done() or outcomes() whether the limit struck.
    co_await group.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
}

bool RegistrationBatch::done() const {
    std::lock_guard lock(mutex_);
    return left_ == 0;
}

std::vector<RegistrationOutcome> RegistrationBatch::outcomes() const {
    std::lock_guard lock(mutex_);
    std::vector<RegistrationOutcome> outcomes;
    for (const auto& outcome : outcomes_) {
        outcomes.push_back(outcome.value_or(RegistrationOutcome{
            "PENDING",
            "the registration goes on while the hub restarts; the miner appears in the list once "
            "it is stored"}));
    }
    return outcomes;
}

void RegistrationBatch::finish(std::size_t index, RegistrationOutcome outcome) {
    std::lock_guard lock(mutex_);
    // The first outcome of an index stands; counting a second one would bring left_ to 0 while
    // another miner is still registering.
    if (!outcomes_[index]) {
        outcomes_[index] = std::move(outcome);
        if (--left_ == 0) {
            finished_.try_send(boost::system::error_code());
        }
    }
}

RegistrationQueue::RegistrationQueue(asio::any_io_executor loop, RegistrationOptions options)
    : loop_(std::move(loop)), options_(options) {}

common::Result<std::shared_ptr<RegistrationBatch>> RegistrationQueue::submit(
    std::vector<RegistrationRequest> requests, RegistrationContext context) {
    auto batch = std::make_shared<RegistrationBatch>(loop_, std::move(requests));
    {
        std::lock_guard lock(mutex_);
        const auto count = batch->requests().size();
        // Running miners do not count towards this limit. With a limit of 10 and 8 waiting, 2 more
        // fit and 3 are refused. The check shares one lock with the insertion, so two requests
        // cannot claim the same room.
        if (waiting_.size() + count > options_.waiting) {
            return common::fail(
                "the hub has " + std::to_string(waiting_.size() + running_) +
                " miners to register already and takes at most " +
                std::to_string(options_.waiting) +
                " waiting at once; send fewer miners or try again when these are done");
        }
        for (std::size_t index = 0; index < count; ++index) {
            waiting_.push_back({batch, index, context});
        }
    }
    // pump takes mutex_ itself, and the mutex is not recursive.
    pump();
    return batch;
}

void RegistrationQueue::pump() {
    std::vector<Item> starting;
    {
        std::lock_guard lock(mutex_);
        while (running_ < options_.running && !waiting_.empty()) {
            starting.push_back(std::move(waiting_.front()));
            waiting_.pop_front();
            ++running_;
        }
    }
    // Spawned outside the lock: a registration that ends at once comes back into pump.
    for (auto& item : starting) {
        const auto& request = item.batch->requests()[item.index];
        // The coroutine keeps a reference to claims_; the handler's captured self keeps the queue
        // alive until it has run.
        auto registration = registerMiner(item.context, request, claims_);
        asio::co_spawn(loop_, std::move(registration),
                       [self = shared_from_this(), batch = item.batch, index = item.index](
                           std::exception_ptr failure, RegistrationOutcome outcome) {
                           if (failure) {
                               try {
                                   std::rethrow_exception(failure);
                               } catch (const std::exception& e) {
                                   outcome = {"ERROR", e.what()};
                               } catch (...) {
                                   outcome = {"ERROR", "the registration failed"};
                               }
                           }
                           // Logged before finish, which moves the outcome away.
                           if (outcome.status != "OK") {
                               logger::error().print("problem in add device:",
                                                     common::Error{outcome.message});
                           }
                           batch->finish(index, std::move(outcome));
                           {
                               std::lock_guard lock(self->mutex_);
                               --self->running_;
                           }
                           self->pump();
                       });
    }
}

}  // namespace server
