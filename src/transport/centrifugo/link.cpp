#include "transport/centrifugo/link.h"

#include <exception>
#include <type_traits>

namespace transport::centrifugo {

namespace {

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

void rethrow(std::exception_ptr error) {
    if (error) {
        std::rethrow_exception(error);
    }
}

std::string describe(const LinkEnd& end) {
    if (end.code == 0) {
        return "connection closed: " + end.reason;
    }
    return "connection closed: " + std::to_string(end.code) + " " + end.reason;
}

}  // namespace

Link::Link(asio::any_io_executor strand, std::shared_ptr<WebSocket> socket, ProtocolVersion version,
           Timing timing)
    : strand_(strand),
      socket_(std::move(socket)),
      version_(version),
      timing_(timing),
      writerWake_(strand),
      heartbeat_(strand),
      endSignal_(strand),
      lastReceived_(std::chrono::steady_clock::now()) {}

void Link::start(Callbacks callbacks) {
    callbacks_ = std::move(callbacks);
    spawn(readLoop());
    spawn(writeLoop());
}

void Link::spawn(common::Task<void> task) {
    asio::co_spawn(strand_, std::move(task), rethrow);
}

common::Task<common::Result<Reply>> Link::request(Encoder encode, ArrivalHook onArrival) {
    auto self = shared_from_this();
    if (end_) {
        co_return common::fail(describe(*end_));
    }
    if (closing_) {
        co_return common::fail("connection closing");
    }
    const auto id = nextId_++;
    auto pending = std::make_shared<Pending>(strand_);
    pending->onArrival = std::move(onArrival);
    pending->signal.expires_after(timing_.readTimeout);
    pending_.emplace(id, pending);
    send(encode(id));
    co_await pending->signal.async_wait(kAwait);
    pending_.erase(id);
    if (pending->outcome) {
        co_return std::move(*pending->outcome);
    }
    abort(
        LinkEnd{.reason = "no reply within " + std::to_string(timing_.readTimeout.count()) + " ms",
                .reconnect = true});
    co_return common::fail("timeout");
}

void Link::send(std::string message) {
    if (end_ || closing_) {
        return;
    }
    outgoing_.push_back(std::move(message));
    writerWake_.cancel();
}

void Link::watchServerPings(std::chrono::milliseconds limit, bool pong) {
    pong_ = pong;
    spawn(watchLoop(limit));
}

void Link::sendClientPings(std::chrono::milliseconds interval) {
    spawn(pingLoop(interval));
}

common::Task<void> Link::close(LinkEnd why) {
    auto self = shared_from_this();
    if (!end_ && !closing_) {
        closing_ = std::move(why);
        writerWake_.cancel();
    }
    while (!end_) {
        endSignal_.expires_at(std::chrono::steady_clock::time_point::max());
        co_await endSignal_.async_wait(kAwait);
    }
}

void Link::abort(LinkEnd why) {
    finish(std::move(why));
}

common::Task<void> Link::readLoop() {
    auto self = shared_from_this();
    while (!end_) {
        auto message = co_await socket_->read();
        if (end_) {
            co_return;
        }
        if (!message) {
            const auto& failure = message.error();
            if (closing_) {
                finish(*closing_);
            } else if (failure.closed) {
                finish(linkEndFromClose(version_, failure.closed->code, failure.closed->reason));
            } else {
                finish(LinkEnd{.reason = failure.error, .reconnect = true});
            }
            co_return;
        }
        lastReceived_ = std::chrono::steady_clock::now();
        auto frames = codec().decode(*message);
        if (!frames) {
            finish(LinkEnd{.reason = frames.error().message, .reconnect = true});
            co_return;
        }
        for (auto& frame : *frames) {
            dispatch(std::move(frame));
            if (end_) {
                co_return;
            }
        }
    }
}

void Link::dispatch(Frame&& frame) {
    if (auto* reply = std::get_if<Reply>(&frame)) {
        if (auto it = pending_.find(reply->id); it != pending_.end() && !it->second->outcome) {
            auto pending = it->second;
            if (pending->onArrival) {
                pending->onArrival(*reply);
            }
            pending->outcome = std::move(*reply);
            pending->signal.cancel();
        }
    } else if (std::holds_alternative<ServerPing>(frame)) {
        if (pong_) {
            send(std::string(kV2Pong));
        }
    } else if (auto* disconnect = std::get_if<DisconnectPush>(&frame)) {
        finish(linkEndFromPush(version_, *disconnect));
    } else if (!std::holds_alternative<OtherPush>(frame) && callbacks_.onPush) {
        callbacks_.onPush(std::move(frame));
    }
}

common::Task<void> Link::writeLoop() {
    auto self = shared_from_this();
    while (!end_) {
        if (outgoing_.empty() && !closing_) {
            writerWake_.expires_at(std::chrono::steady_clock::time_point::max());
            co_await writerWake_.async_wait(kAwait);
            continue;
        }
        if (outgoing_.empty()) {
            co_await socket_->close(1000, timing_.writeTimeout);
            finish(*closing_);
            co_return;
        }
        std::string message = std::move(outgoing_.front());
        outgoing_.pop_front();
        auto written = co_await socket_->write(std::move(message), timing_.writeTimeout);
        if (!written && !end_) {
            finish(LinkEnd{.reason = written.error().message, .reconnect = true});
        }
    }
}

common::Task<void> Link::watchLoop(std::chrono::milliseconds limit) {
    auto self = shared_from_this();
    while (!end_) {
        const auto due = lastReceived_ + limit;
        if (std::chrono::steady_clock::now() >= due) {
            finish(LinkEnd{.reason = "no ping from server", .reconnect = true});
            co_return;
        }
        heartbeat_.expires_at(due);
        co_await heartbeat_.async_wait(kAwait);
    }
}

common::Task<void> Link::pingLoop(std::chrono::milliseconds interval) {
    auto self = shared_from_this();
    while (!end_) {
        heartbeat_.expires_after(interval);
        co_await heartbeat_.async_wait(kAwait);
        if (end_ || closing_) {
            co_return;
        }
        // An unanswered ping ends the link inside request().
        Encoder encode = [](std::uint32_t id) { return v1Ping(id); };
        co_await request(std::move(encode));
    }
}

void Link::finish(LinkEnd why) {
    if (end_) {
        return;
    }
    end_ = std::move(why);
    socket_->abort();
    outgoing_.clear();
    writerWake_.cancel();
    heartbeat_.cancel();
    endSignal_.cancel();
    for (auto& [id, pending] : pending_) {
        if (!pending->outcome) {
            pending->outcome = common::fail(describe(*end_));
            pending->signal.cancel();
        }
    }
    auto onEnd = std::move(callbacks_.onEnd);
    callbacks_ = {};
    if (onEnd) {
        onEnd(*end_);
    }
}

}  // namespace transport::centrifugo
