// Subscriptions and token refresh of ClientCore (the connection's life is in client_core.cpp).

#include "transport/centrifugo/client_core.h"

namespace transport::centrifugo {

namespace {

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
// v2 unsubscribe pushes from this code on ask the client to subscribe again.
constexpr std::uint32_t kResubscribeCodes = 2500;

std::string replyErrorText(std::string_view request, const ReplyError& error) {
    return std::string(request) + " error " + std::to_string(error.code) + ": " + error.message;
}

}  // namespace

void ClientCore::onPush(const Link* link, Frame&& frame) {
    if (link != link_.get()) {
        return;
    }
    if (auto* publication = std::get_if<PublicationPush>(&frame)) {
        // Delivered even before the subscribe reply has been processed: a batched message may
        // carry the reply and the first publication together.
        if (auto it = subscriptions_.find(publication->channel); it != subscriptions_.end()) {
            emit(it->second.events.onPublication,
                 PublicationEvent{.channel = publication->channel,
                                  .data = std::move(publication->data)});
        }
    } else if (auto* unsubscribed = std::get_if<UnsubscribePush>(&frame)) {
        auto it = subscriptions_.find(unsubscribed->channel);
        if (it == subscriptions_.end()) {
            return;
        }
        it->second.subscribed = false;
        if (link_->version() == ProtocolVersion::V2 && unsubscribed->code >= kResubscribeCodes) {
            spawn(subscribeOne(link_, it->first, it->second.serial));
            return;
        }
        std::string error = "unsubscribed by server";
        if (!unsubscribed->reason.empty()) {
            error += ": " + unsubscribed->reason;
        }
        emit(it->second.events.onSubscriptionFailed,
             SubscriptionFailedEvent{.channel = it->first, .error = error});
    }
}

common::Task<void> ClientCore::subscribeOne(std::shared_ptr<Link> link, std::string channel,
                                            std::uint64_t serial) {
    auto self = shared_from_this();
    // The reply is handled as it arrives, so that the subscribed event comes before the
    // publications that follow it in the same message.
    bool answered = false;
    Link::Encoder encode = [&](std::uint32_t id) { return link->codec().subscribe(id, channel); };
    Link::ArrivalHook onArrival = [&](const Reply& arrived) {
        answered = true;
        onSubscribeReply(link, channel, serial, arrived);
    };
    auto reply = co_await link->request(std::move(encode), std::move(onArrival));
    if (answered) {
        co_return;
    }
    // No reply: the link ended, and a reconnect subscribes again if there is one.
    auto it = subscriptions_.find(channel);
    if (it != subscriptions_.end() && it->second.serial == serial && link == link_) {
        emit(it->second.events.onSubscriptionFailed,
             SubscriptionFailedEvent{.channel = channel, .error = reply.error().message});
    }
}

void ClientCore::onSubscribeReply(const std::shared_ptr<Link>& link, const std::string& channel,
                                  std::uint64_t serial, const Reply& reply) {
    auto it = subscriptions_.find(channel);
    if (it == subscriptions_.end() || it->second.serial != serial || link != link_) {
        // Dropped meanwhile. If the server did subscribe a subscription that is gone, leave the
        // channel again.
        if (!reply.error && link == link_ && it == subscriptions_.end()) {
            spawn([](std::shared_ptr<Link> link, std::string channel) -> common::Task<void> {
                Link::Encoder encode = [&](std::uint32_t id) {
                    return link->codec().unsubscribe(id, channel);
                };
                co_await link->request(std::move(encode));
            }(link, channel));
        }
        return;
    }
    auto& subscription = it->second;
    if (reply.error) {
        emit(subscription.events.onSubscriptionFailed,
             SubscriptionFailedEvent{.channel = channel,
                                     .error = replyErrorText("subscribe", *reply.error)});
        if (reply.error->temporary) {
            // Try again through a fresh link, with the reconnect backoff.
            link->abort(LinkEnd{.reason = "subscribe to " + channel + " failed temporarily",
                                .reconnect = true});
        }
        return;
    }
    subscription.subscribed = true;
    const bool resubscribed = std::exchange(subscription.everSubscribed, true);
    emit(subscription.events.onSubscribed,
         SubscribedEvent{.channel = channel,
                         .resubscribed = resubscribed,
                         .recovered = readSubscribeResult(reply.result).recovered});
}

common::Task<void> ClientCore::refreshLoop(std::shared_ptr<Link> link, std::uint32_t ttl) {
    auto self = shared_from_this();
    while (true) {
        // Refresh when nine tenths of the token's remaining life have passed.
        refreshTimer_.expires_after(std::chrono::milliseconds(std::uint64_t{ttl} * 900));
        auto [waited] = co_await refreshTimer_.async_wait(kAwait);
        if (waited || link != link_) {
            co_return;
        }
        auto token = co_await tokenSource_();
        if (link != link_) {
            co_return;
        }
        if (!token) {
            emit(events_.onError,
                 ErrorEvent{.message = "connection token: " + token.error().message});
            co_return;
        }
        token_ = std::move(*token);
        Link::Encoder encode = [&](std::uint32_t id) { return link->codec().refresh(id, token_); };
        auto reply = co_await link->request(std::move(encode));
        if (!reply || link != link_) {
            co_return;
        }
        if (reply->error) {
            emit(events_.onError, ErrorEvent{.message = replyErrorText("refresh", *reply->error)});
            co_return;
        }
        const auto result = readRefreshResult(reply->result);
        if (!result.expires || result.ttl == 0) {
            co_return;
        }
        ttl = result.ttl;
    }
}

common::Task<common::Status> ClientCore::subscribe(std::string channel, SubscriptionEvents events) {
    auto self = shared_from_this();
    if (state_ == State::Closed) {
        co_return common::fail("client closed");
    }
    if (subscriptions_.contains(channel)) {
        co_return common::fail("already subscribed to " + channel);
    }
    const auto serial = nextSerial_++;
    subscriptions_.emplace(channel, Subscription{.events = std::move(events), .serial = serial});
    if (state_ == State::Connected) {
        spawn(subscribeOne(link_, channel, serial));
    }
    co_return common::ok();
}

common::Task<common::Status> ClientCore::unsubscribe(std::string channel) {
    auto self = shared_from_this();
    auto it = subscriptions_.find(channel);
    if (it == subscriptions_.end()) {
        co_return common::fail("not subscribed to " + channel);
    }
    const bool subscribed = it->second.subscribed;
    subscriptions_.erase(it);
    if (state_ != State::Connected || !subscribed) {
        co_return common::ok();
    }
    auto link = link_;
    Link::Encoder encode = [&](std::uint32_t id) { return link->codec().unsubscribe(id, channel); };
    auto reply = co_await link->request(std::move(encode));
    if (!reply) {
        co_return std::unexpected(reply.error());
    }
    if (reply->error) {
        co_return common::fail(replyErrorText("unsubscribe", *reply->error));
    }
    co_return common::ok();
}

}  // namespace transport::centrifugo
