#include "transport/centrifugo/client_core.h"

#include <exception>
#include <nlohmann/json.hpp>

namespace transport::centrifugo {

namespace {

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
constexpr std::uint32_t kTokenExpiredError = 109;
constexpr std::uint32_t kTokenExpiredDisconnect = 3005;
// v2 unsubscribe pushes from this code on ask the client to subscribe again.
constexpr std::uint32_t kResubscribeCodes = 2500;

void rethrow(std::exception_ptr error) {
    if (error) {
        std::rethrow_exception(error);
    }
}

std::string replyErrorText(std::string_view request, const ReplyError& error) {
    return std::string(request) + " error " + std::to_string(error.code) + ": " + error.message;
}

LinkEnd closedByClient() {
    return LinkEnd{.reason = "client closed", .reconnect = false};
}

}  // namespace

ClientCore::ClientCore(std::shared_ptr<Endpoint> endpoint, std::string token, ClientEvents events,
                       TokenSource tokenSource)
    : endpoint_(std::move(endpoint)),
      strand_(asio::make_strand(endpoint_->executor())),
      token_(std::move(token)),
      events_(std::move(events)),
      tokenSource_(std::move(tokenSource)),
      reconnectTimer_(strand_),
      refreshTimer_(strand_),
      random_(std::random_device{}()) {}

template <class Event>
void ClientCore::emit(const std::function<void(const Event&)>& handler, const Event& event) {
    std::lock_guard lock(eventsMutex_);
    if (!detached_ && handler) {
        handler(event);
    }
}

void ClientCore::detach() {
    std::lock_guard lock(eventsMutex_);
    detached_ = true;
}

void ClientCore::spawn(common::Task<void> task) {
    asio::co_spawn(strand_, std::move(task), rethrow);
}

common::Task<common::Status> ClientCore::connect() {
    auto self = shared_from_this();
    switch (state_) {
        case State::Closed:
            co_return common::fail("client closed");
        case State::Connected:
            co_return common::ok();
        case State::Connecting:
        case State::Reconnecting:
            co_return common::fail("client is already connecting");
        case State::Disconnected:
            break;
    }
    state_ = State::Connecting;
    auto outcome = co_await establish();
    if (!outcome) {
        if (state_ == State::Connecting) {
            state_ = State::Disconnected;
        }
        co_return common::fail(outcome.error().message);
    }
    co_return common::ok();
}

common::Task<ClientCore::Outcome> ClientCore::establish() {
    if (tokenExpired_ && tokenSource_) {
        auto token = co_await tokenSource_();
        if (!token) {
            co_return std::unexpected(
                Failure{.message = "connection token: " + token.error().message});
        }
        token_ = std::move(*token);
        tokenExpired_ = false;
    }
    if (auto version = endpoint_->version()) {
        co_return co_await attempt(*version);
    }
    // Auto: a v2 server answers a v2 connect in kind; anything else from a server that accepted
    // the WebSocket upgrade may be an older one, which gets one v1 connect.
    auto first = co_await attempt(ProtocolVersion::V2);
    if (first) {
        endpoint_->learnVersion(ProtocolVersion::V2);
        co_return first;
    }
    if (!first.error().serverAnswered || state_ == State::Closed) {
        co_return first;
    }
    auto second = co_await attempt(ProtocolVersion::V1);
    if (second) {
        endpoint_->learnVersion(ProtocolVersion::V1);
        co_return second;
    }
    co_return first;
}

common::Task<ClientCore::Outcome> ClientCore::attempt(ProtocolVersion version) {
    const auto& settings = endpoint_->settings();
    WsUrl url = endpoint_->url();
    if (version == ProtocolVersion::V1) {
        url.target = addQuery(url.target, "cf_protocol_version=v1");
    }
    auto socket =
        co_await WebSocket::dial(strand_, url, endpoint_->tls(), settings.handshakeTimeout);
    if (!socket) {
        co_return std::unexpected(Failure{.message = socket.error().message});
    }
    if (state_ == State::Closed) {
        (*socket)->abort();
        co_return std::unexpected(Failure{.message = "client closed", .reconnect = false});
    }

    auto link = std::make_shared<Link>(
        strand_, std::move(*socket), version,
        Link::Timing{.readTimeout = settings.readTimeout, .writeTimeout = settings.writeTimeout});
    std::weak_ptr<ClientCore> weak = weak_from_this();
    const Link* key = link.get();
    link->start({.onPush =
                     [weak, key](Frame&& frame) {
                         if (auto self = weak.lock()) {
                             self->onPush(key, std::move(frame));
                         }
                     },
                 .onEnd =
                     [weak, key](const LinkEnd& end) {
                         if (auto self = weak.lock()) {
                             self->onLinkEnd(key, end);
                         }
                     }});
    connecting_ = link;
    const std::string token = token_;
    Link::Encoder encode = [&](std::uint32_t id) {
        return link->codec().connect(id, token, settings.name);
    };
    auto reply = co_await link->request(std::move(encode));
    connecting_.reset();

    if (!reply) {
        Failure failure{.message = reply.error().message, .serverAnswered = true};
        if (link->end()) {
            failure.reconnect = link->end()->reconnect;
        }
        link->abort(closedByClient());
        co_return std::unexpected(failure);
    }
    if (reply->error) {
        if (reply->error->code == kTokenExpiredError) {
            tokenExpired_ = true;
        }
        spawn(link->close(closedByClient()));
        co_return std::unexpected(
            Failure{.message = replyErrorText("connect", *reply->error),
                    .reconnect = reconnectAfterConnectError(version, *reply->error),
                    .serverAnswered = true});
    }
    if (version == ProtocolVersion::V2 && reply->kind != "connect") {
        link->abort(closedByClient());
        co_return std::unexpected(
            Failure{.message = "the server did not answer in protocol v2", .serverAnswered = true});
    }
    if (state_ == State::Closed || link->ended()) {
        link->abort(closedByClient());
        co_return std::unexpected(Failure{.message = "client closed", .reconnect = false});
    }
    adopt(link, readConnectResult(reply->result));
    co_return Outcome{};
}

void ClientCore::adopt(const std::shared_ptr<Link>& link, const ConnectResult& result) {
    const auto& settings = endpoint_->settings();
    link_ = link;
    state_ = State::Connected;
    reconnectAttempt_ = 0;
    if (link->version() == ProtocolVersion::V1) {
        link->sendClientPings(settings.pingInterval);
    } else if (result.ping > 0) {
        link->watchServerPings(std::chrono::seconds(result.ping) + settings.maxServerPingDelay,
                               result.pong);
    }
    if (result.expires && result.ttl > 0 && tokenSource_) {
        spawn(refreshLoop(link, result.ttl));
    }
    emit(events_.onConnect, ConnectEvent{.clientId = result.client, .protocol = link->version()});
    for (const auto& [channel, subscription] : subscriptions_) {
        spawn(subscribeOne(link, channel, subscription.serial));
    }
}

void ClientCore::onLinkEnd(const Link* link, const LinkEnd& end) {
    if (link != link_.get()) {
        return;  // a link still waiting for its connect reply, or one already dropped
    }
    const auto version = link_->version();
    link_.reset();
    refreshTimer_.cancel();
    for (auto& [channel, subscription] : subscriptions_) {
        subscription.subscribed = false;
    }
    if (state_ != State::Connected) {
        return;
    }
    if (version == ProtocolVersion::V2 && end.code == kTokenExpiredDisconnect) {
        tokenExpired_ = true;
    }
    state_ = end.reconnect ? State::Reconnecting : State::Disconnected;
    emit(events_.onDisconnect,
         DisconnectEvent{.code = end.code, .reason = end.reason, .reconnect = end.reconnect});
    if (end.reconnect) {
        spawn(reconnectLoop());
    }
}

common::Task<void> ClientCore::reconnectLoop() {
    auto self = shared_from_this();
    const auto& settings = endpoint_->settings();
    std::uniform_real_distribution<double> draw(0.0, 1.0);
    while (state_ == State::Reconnecting) {
        reconnectTimer_.expires_after(backoffDelay(reconnectAttempt_++, settings.minReconnectDelay,
                                                   settings.maxReconnectDelay, draw(random_)));
        co_await reconnectTimer_.async_wait(kAwait);
        if (state_ != State::Reconnecting) {
            co_return;
        }
        auto outcome = co_await establish();
        if (outcome || state_ != State::Reconnecting) {
            co_return;
        }
        emit(events_.onError, ErrorEvent{.message = "reconnect: " + outcome.error().message});
        if (!outcome.error().reconnect) {
            state_ = State::Disconnected;
            emit(events_.onDisconnect,
                 DisconnectEvent{.reason = outcome.error().message, .reconnect = false});
        }
    }
}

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

common::Task<common::Status> ClientCore::publish(std::string channel, std::string data) {
    auto self = shared_from_this();
    if (state_ == State::Closed) {
        co_return common::fail("client closed");
    }
    if (state_ != State::Connected || !link_) {
        co_return common::fail("client disconnected");
    }
    if (!nlohmann::json::accept(data)) {
        co_return common::fail("publication data is not JSON");
    }
    auto link = link_;
    Link::Encoder encode = [&](std::uint32_t id) {
        return link->codec().publish(id, channel, data);
    };
    auto reply = co_await link->request(std::move(encode));
    if (!reply) {
        co_return std::unexpected(reply.error());
    }
    if (reply->error) {
        co_return common::fail(replyErrorText("publish", *reply->error));
    }
    co_return common::ok();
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

common::Task<void> ClientCore::close() {
    auto self = shared_from_this();
    if (state_ == State::Closed) {
        co_return;
    }
    const bool wasConnected = state_ == State::Connected;
    state_ = State::Closed;
    reconnectTimer_.cancel();
    refreshTimer_.cancel();
    if (connecting_) {
        connecting_->abort(closedByClient());
    }
    if (auto link = std::exchange(link_, nullptr)) {
        const LinkEnd why = closedByClient();
        co_await link->close(why);
    }
    if (wasConnected) {
        emit(events_.onDisconnect, DisconnectEvent{.reason = "client closed", .reconnect = false});
    }
}

}  // namespace transport::centrifugo
