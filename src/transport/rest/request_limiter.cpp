#include "transport/rest/request_limiter.h"

#include <algorithm>
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/append.hpp>
#include <optional>

namespace transport {

struct RequestLimiter::Waiter {
    using Handler = asio::any_completion_handler<void(Outcome)>;

    Waiter(asio::strand<asio::any_io_executor>& strand, Handler done)
        : timer(strand), handler(std::move(done)) {}

    asio::steady_timer timer;
    // Optional because move-assigning an any_completion_handler recurses forever in Boost 1.81.
    std::optional<Handler> handler;
    bool finished = false;
};

RequestLimiter::Turn& RequestLimiter::Turn::operator=(Turn&& other) noexcept {
    if (this != &other) {
        Turn released(std::move(*this));
        limiter_ = std::move(other.limiter_);
    }
    return *this;
}

RequestLimiter::Turn::~Turn() {
    if (limiter_) {
        auto& strand = limiter_->strand_;
        asio::post(strand, [limiter = std::move(limiter_)] { limiter->release(); });
    }
}

std::shared_ptr<RequestLimiter> RequestLimiter::create(asio::any_io_executor executor,
                                                       std::size_t limit) {
    return std::shared_ptr<RequestLimiter>(new RequestLimiter(std::move(executor), limit));
}

RequestLimiter::RequestLimiter(asio::any_io_executor executor, std::size_t limit)
    : strand_(asio::make_strand(std::move(executor))), limit_(std::max<std::size_t>(limit, 1)) {}

asio::awaitable<common::Result<RequestLimiter::Turn>> RequestLimiter::acquire(
    std::chrono::nanoseconds wait) {
    auto self = shared_from_this();
    // Named rather than a temporary inside co_await (g++ 12 destroys such temporaries twice).
    auto initiation = [self, wait](auto handler) {
        auto waiter = std::make_shared<Waiter>(self->strand_, Waiter::Handler(std::move(handler)));
        waiter->timer.expires_after(wait);
        auto slot = asio::get_associated_cancellation_slot(*waiter->handler);
        if (slot.is_connected()) {
            slot.assign([self, weak = std::weak_ptr<Waiter>(waiter)](asio::cancellation_type) {
                asio::post(self->strand_, [self, weak] {
                    if (auto waiting = weak.lock()) {
                        self->finish(waiting, Outcome::Cancelled);
                    }
                });
            });
        }
        asio::post(self->strand_, [self, waiter] { self->enqueue(waiter); });
    };
    const auto outcome =
        co_await asio::async_initiate<decltype(asio::use_awaitable), void(Outcome)>(
            std::move(initiation), asio::use_awaitable);
    switch (outcome) {
        case Outcome::Granted:
            co_return Turn(std::move(self));
        case Outcome::TimedOut:
            co_return common::fail("waited for its turn past the time limit (at most " +
                                   std::to_string(limit_) +
                                   (limit_ == 1 ? " request" : " requests") + " at a time)");
        case Outcome::Cancelled:
            break;
    }
    co_return common::fail("request cancelled while waiting for its turn");
}

void RequestLimiter::enqueue(std::shared_ptr<Waiter> waiter) {
    if (waiter->finished) {
        return;  // cancelled before it was queued
    }
    if (held_ < limit_ && waiting_.empty()) {
        ++held_;
        finish(waiter, Outcome::Granted);
        return;
    }
    waiting_.push_back(waiter);
    waiter->timer.async_wait(asio::bind_executor(
        strand_, [self = shared_from_this(),
                  weak = std::weak_ptr<Waiter>(waiter)](boost::system::error_code ec) {
            if (auto waiting = weak.lock(); waiting && !ec) {
                self->finish(waiting, Outcome::TimedOut);
            }
        }));
}

void RequestLimiter::release() {
    --held_;
    while (held_ < limit_ && !waiting_.empty()) {
        auto next = std::move(waiting_.front());
        waiting_.pop_front();
        ++held_;
        finish(next, Outcome::Granted);
    }
}

void RequestLimiter::finish(const std::shared_ptr<Waiter>& waiter, Outcome outcome) {
    if (waiter->finished) {
        return;
    }
    waiter->finished = true;
    waiter->timer.cancel();
    if (outcome != Outcome::Granted) {
        std::erase(waiting_, waiter);
    }
    auto handler = std::move(*waiter->handler);
    waiter->handler.reset();
    if (auto slot = asio::get_associated_cancellation_slot(handler); slot.is_connected()) {
        slot.clear();
    }
    asio::post(strand_, asio::append(std::move(handler), outcome));
}

}  // namespace transport
