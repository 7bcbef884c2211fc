#include "transport/realtime_connection.h"

namespace transport {

RealtimeConnection::RealtimeConnection(asio::any_io_executor loop,
                                       std::shared_ptr<transport::centrifugo::Endpoint> endpoint,
                                       std::string token,
                                       transport::centrifugo::ClientEvents events,
                                       transport::centrifugo::SubscriptionEvents subscriptionEvents)
    : client_(std::move(loop), std::move(endpoint), std::move(token), std::move(events)),
      subscriptionEvents_(std::move(subscriptionEvents)) {}

common::Task<common::Status> RealtimeConnection::Connect() {
    return client_.connect();
}

common::Task<void> RealtimeConnection::Close() {
    return client_.close();
}

common::Task<common::Status> RealtimeConnection::Publish(std::string channel, std::string data) {
    return client_.publish(std::move(channel), std::move(data));
}

common::Status RealtimeConnection::NewSubscription(const std::string& channel) {
    std::lock_guard lock(mutex_);
    if (!subscriptions_.insert(channel).second) {
        return common::fail("duplicate subscription");
    }
    return common::ok();
}

common::Task<common::Status> RealtimeConnection::Subscribe(std::string channel) {
    {
        std::lock_guard lock(mutex_);
        if (!subscriptions_.contains(channel)) {
            co_return common::fail("subscription not found");
        }
    }
    co_return co_await client_.subscribe(channel, subscriptionEvents_);
}

common::Task<common::Status> RealtimeConnection::Unsubscribe(std::string channel) {
    {
        std::lock_guard lock(mutex_);
        subscriptions_.erase(channel);
    }
    co_return co_await client_.unsubscribe(channel);
}

}  // namespace transport
