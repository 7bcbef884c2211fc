#pragma once

// The state behind a Client, living on its strand: the current link, the subscriptions and the
// reconnect and refresh timers. Shared with the coroutines it starts, so it outlives the Client.

#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "transport/centrifugo/client.h"
#include "transport/centrifugo/link.h"

namespace transport::centrifugo {

class ClientCore : public std::enable_shared_from_this<ClientCore> {
  public:
    ClientCore(asio::any_io_executor loop, std::shared_ptr<Endpoint> endpoint, std::string token,
               ClientEvents events, TokenSource tokenSource);

    asio::any_io_executor strand() const { return strand_; }

    // Run on the strand (the Client hops there).
    common::Task<common::Status> connect();
    common::Task<void> close();
    common::Task<common::Status> publish(std::string channel, std::string data);
    common::Task<common::Status> subscribe(std::string channel, SubscriptionEvents events);
    common::Task<common::Status> unsubscribe(std::string channel);

    // Stops event delivery; waits for an event being delivered on another thread to return.
    void detach();

  private:
    enum class State { Disconnected, Connecting, Connected, Reconnecting, Closed };

    struct Subscription {
        SubscriptionEvents events;
        std::uint64_t serial = 0;
        bool subscribed = false;
        bool everSubscribed = false;
    };

    struct Failure {
        std::string message;
        bool reconnect = true;
        bool serverAnswered = false;  // the WebSocket upgrade succeeded
    };
    using Outcome = std::expected<void, Failure>;

    common::Task<Outcome> establish();
    common::Task<Outcome> attempt(ProtocolVersion version);
    void adopt(const std::shared_ptr<Link>& link, const ConnectResult& result);
    void onLinkEnd(const Link* link, const LinkEnd& end);
    void onPush(const Link* link, Frame&& frame);
    common::Task<void> reconnectLoop();
    common::Task<void> subscribeOne(std::shared_ptr<Link> link, std::string channel,
                                    std::uint64_t serial);
    void onSubscribeReply(const std::shared_ptr<Link>& link, const std::string& channel,
                          std::uint64_t serial, const Reply& reply);
    common::Task<void> refreshLoop(std::shared_ptr<Link> link, std::uint32_t ttl);
    void spawn(common::Task<void> task);

    // Delivers an event unless the Client is gone; holds the events lock while the handler runs
    // so that the Client's destructor can wait for it.
    template <class Event>
    void emit(const std::function<void(const Event&)>& handler, const Event& event) {
        std::lock_guard lock(eventsMutex_);
        if (!detached_ && handler) {
            handler(event);
        }
    }

    std::shared_ptr<Endpoint> endpoint_;
    asio::any_io_executor strand_;
    std::string token_;
    ClientEvents events_;
    TokenSource tokenSource_;

    State state_ = State::Disconnected;
    std::shared_ptr<Link> link_;        // the connected link
    std::shared_ptr<Link> connecting_;  // a link waiting for its connect reply
    std::map<std::string, Subscription> subscriptions_;
    std::uint64_t nextSerial_ = 1;
    unsigned reconnectAttempt_ = 0;
    bool tokenExpired_ = false;
    asio::steady_timer reconnectTimer_;
    asio::steady_timer refreshTimer_;
    std::minstd_rand random_;

    std::recursive_mutex eventsMutex_;
    bool detached_ = false;
};

}  // namespace transport::centrifugo
