#pragma once

// A RealtimeClient over the agent's Centrifugo client.

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "transport/centrifugo/client.h"
#include "transport/realtime_client.h"

namespace transport {

class RealtimeConnection final : public RealtimeClient {
  public:
    // `subscriptionEvents` receive the events of every subscription of this connection.
    // The connection runs on `loop` (its device's).
    RealtimeConnection(asio::any_io_executor loop,
                       std::shared_ptr<transport::centrifugo::Endpoint> endpoint, std::string token,
                       transport::centrifugo::ClientEvents events,
                       transport::centrifugo::SubscriptionEvents subscriptionEvents = {});

    common::Task<common::Status> Connect() override;
    common::Task<void> Close() override;
    common::Task<common::Status> Publish(std::string channel, std::string data) override;
    // Fails with "duplicate subscription" for a channel already registered.
    common::Status NewSubscription(const std::string& channel) override;
    common::Task<common::Status> Subscribe(std::string channel) override;
    common::Task<common::Status> Unsubscribe(std::string channel) override;

  private:
    transport::centrifugo::Client client_;
    transport::centrifugo::SubscriptionEvents subscriptionEvents_;
    std::mutex mutex_;
    std::set<std::string> subscriptions_;
};

}  // namespace transport
