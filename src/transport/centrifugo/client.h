#pragma once

// A Centrifugo client: one real-time connection authenticated with a connection token.
//
// connect() makes the first connection and reports its failure; nothing is retried then. Once
// connected, a lost link is re-established in the background (jittered exponential backoff)
// unless the server ended it for good, and every subscription is renewed. Each operation has a
// deadline (settings of the endpoint).
//
// Thread safety: the methods may be called from any thread; the client's work runs on its own
// strand of the event loop it was made for (the endpoint's executor unless told), or on that
// loop itself when it was made on the loop's one thread. Events are
// delivered on that strand, one at a time; they must return quickly and must not wait on the
// client. No event is delivered after the destructor has returned. The destructor closes the
// connection in the background.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/async.h"
#include "common/error.h"
#include "transport/centrifugo/endpoint.h"
#include "transport/centrifugo/protocol.h"

namespace transport::centrifugo {

struct ConnectEvent {
    std::string clientId;  // assigned by the server
    ProtocolVersion protocol = ProtocolVersion::V2;
};
struct DisconnectEvent {
    std::uint32_t code = 0;  // the server's close or disconnect code; 0 for transport failures
    std::string reason;
    bool reconnect = false;  // the client is trying to connect again
};
struct ErrorEvent {
    std::string message;
};
struct PublicationEvent {
    std::string channel;
    std::string data;  // the publication's JSON value
};
struct SubscribedEvent {
    std::string channel;
    bool resubscribed = false;  // subscribed again after a reconnect
    bool recovered = false;
};
struct SubscriptionFailedEvent {
    std::string channel;
    std::string error;
};

struct ClientEvents {
    std::function<void(const ConnectEvent&)> onConnect;
    std::function<void(const DisconnectEvent&)> onDisconnect;
    std::function<void(const ErrorEvent&)> onError;
};

struct SubscriptionEvents {
    std::function<void(const PublicationEvent&)> onPublication;
    std::function<void(const SubscribedEvent&)> onSubscribed;
    std::function<void(const SubscriptionFailedEvent&)> onSubscriptionFailed;
};

// Gives a fresh connection token: asked before an expiring token runs out (when the server said
// it expires) and after the server rejected an expired one. Without a source the client keeps
// its token and sends no refresh.
using TokenSource = std::function<common::Task<common::Result<std::string>>()>;

class ClientCore;

class Client {
  public:
    Client(std::shared_ptr<Endpoint> endpoint, std::string token, ClientEvents events,
           TokenSource tokenSource = {});
    // The client of one device, on that device's loop.
    Client(asio::any_io_executor loop, std::shared_ptr<Endpoint> endpoint, std::string token,
           ClientEvents events, TokenSource tokenSource = {});
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Connects and authenticates; renews registered subscriptions afterwards (their results
    // arrive as events). Fails with the transport's error, a close or error text from the server,
    // or "timeout".
    common::Task<common::Status> connect();
    // Closes the connection and stops reconnecting; the client cannot be connected again.
    common::Task<void> close();
    // Publishes one JSON value and waits for the server's acknowledgement.
    common::Task<common::Status> publish(std::string channel, std::string data);
    // Registers a subscription, subscribed now when connected or else after connecting.
    common::Task<common::Status> subscribe(std::string channel, SubscriptionEvents events);
    // Drops a subscription and, when connected, unsubscribes at the server.
    common::Task<common::Status> unsubscribe(std::string channel);

  private:
    std::shared_ptr<ClientCore> core_;
};

}  // namespace transport::centrifugo
