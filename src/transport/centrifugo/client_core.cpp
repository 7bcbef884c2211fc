#include "transport/centrifugo/client_core.h"

#include <exception>
#include <nlohmann/json.hpp>

#include "common/event_loops.h"
#include "common/json_bounds.h"

namespace transport::centrifugo {

namespace {

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
constexpr std::uint32_t kTokenExpiredError = 109;
constexpr std::uint32_t kTokenExpiredDisconnect = 3005;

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

ClientCore::ClientCore(asio::any_io_executor loop, std::shared_ptr<Endpoint> endpoint,
                       std::string token, ClientEvents events, TokenSource tokenSource)
    : endpoint_(std::move(endpoint)),
      // Made on its loop's own thread, the client needs no strand: that thread alone runs it.
      strand_(common::isThisThreadsLoop(loop) ? loop : asio::make_strand(loop)),
      token_(std::move(token)),
      events_(std::move(events)),
      tokenSource_(std::move(tokenSource)),
      reconnectTimer_(strand_),
      refreshTimer_(strand_),
      random_(std::random_device{}()) {}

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

common::Task<common::Status> ClientCore::publish(std::string channel, std::string data) {
    auto self = shared_from_this();
    if (state_ == State::Closed) {
        co_return common::fail("client closed");
    }
    if (state_ != State::Connected || !link_) {
        co_return common::fail("client disconnected");
    }
    if (!common::isJson(data)) {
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
