#pragma once

// `RealtimeClient`: one real-time connection to the cloud, authenticated with a device token.
// Every operation has a deadline. A device's routines hold two (commands, and state plus
// command replies); a command handler answers through the second, and the one reply that
// outlives a restart goes out on one of its own (RealtimeConnection is the agent's).

#include <string>

#include "common/async.h"
#include "common/error.h"

namespace transport {

class RealtimeClient {
  public:
    virtual ~RealtimeClient() = default;

    virtual common::Task<common::Status> Connect() = 0;
    // Closes the connection; it cannot be connected again.
    virtual common::Task<void> Close() = 0;
    virtual common::Task<common::Status> Publish(std::string channel, std::string data) = 0;
    // Registers a subscription whose events go to the connection's command handler.
    virtual common::Status NewSubscription(const std::string& channel) = 0;
    // Subscribes a registered subscription (at once when connected, else when connecting).
    virtual common::Task<common::Status> Subscribe(std::string channel) = 0;
    virtual common::Task<common::Status> Unsubscribe(std::string channel) = 0;
};

}  // namespace transport
