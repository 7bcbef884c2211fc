#include "unit/controller/recording_transport.h"

#include "common/event_loops.h"

namespace controller_test {

common::Task<common::Status> RecordingClient::Connect() {
    std::optional<std::string> error;
    {
        std::lock_guard lock(owner_.mutex_);
        if (!control_) {
            owner_.connectAttempts_.push_back(Clock::now());
        }
        error = owner_.connectError_;
    }
    if (error) {
        co_return common::fail(*error);
    }
    connected_ = true;
    co_return common::ok();
}

common::Task<void> RecordingClient::Close() {
    connected_ = false;
    closed_ = true;
    co_return;
}

common::Task<common::Status> RecordingClient::Publish(std::string channel, std::string data) {
    if (!connected_) {
        co_return common::fail("client is closed");
    }
    std::lock_guard lock(owner_.mutex_);
    owner_.publications_.push_back({std::move(channel), std::move(data), Clock::now(),
                                    common::runsOnThisThread(loop_), token_});
    co_return common::ok();
}

common::Status RecordingClient::NewSubscription(const std::string& channel) {
    std::lock_guard lock(mutex_);
    subscriptions_.push_back(channel);
    return common::ok();
}

common::Task<common::Status> RecordingClient::Subscribe(std::string) {
    co_return common::ok();
}

common::Task<common::Status> RecordingClient::Unsubscribe(std::string channel) {
    std::lock_guard lock(mutex_);
    std::erase(subscriptions_, channel);
    co_return common::ok();
}

std::vector<std::string> RecordingClient::subscriptions() const {
    std::lock_guard lock(mutex_);
    return subscriptions_;
}

std::shared_ptr<transport::ControlHandler> RecordingTransport::NewControlHandler(
    asio::any_io_executor loop, transport::ControlHandlerSpec spec) {
    auto handler = transport::ControlHandler::create(loop, spec);
    std::lock_guard lock(mutex_);
    handlers_.push_back({handler, std::move(spec), std::move(loop)});
    return handler;
}

std::shared_ptr<transport::RealtimeClient> RecordingTransport::NewControlClient(
    asio::any_io_executor loop, std::shared_ptr<transport::ControlHandler>, std::string token) {
    auto client = std::make_shared<RecordingClient>(*this, std::move(loop), std::move(token), true);
    std::lock_guard lock(mutex_);
    controlClients_.push_back(client);
    return client;
}

std::shared_ptr<transport::RealtimeClient> RecordingTransport::NewPublishClient(
    asio::any_io_executor loop, std::string token) {
    auto client =
        std::make_shared<RecordingClient>(*this, std::move(loop), std::move(token), false);
    std::lock_guard lock(mutex_);
    publishClients_.push_back(client);
    return client;
}

common::Task<common::Status> RecordingTransport::SendState(std::string apiToken, std::int64_t id,
                                                           std::string payload) {
    std::lock_guard lock(mutex_);
    reports_.push_back({std::move(apiToken), id, std::move(payload), Clock::now()});
    if (reportError_) {
        co_return common::fail(*reportError_);
    }
    co_return common::ok();
}

void RecordingTransport::failConnects(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    connectError_ = std::move(error);
}

void RecordingTransport::failStateReports(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    reportError_ = std::move(error);
}

std::vector<Publication> RecordingTransport::publications() const {
    std::lock_guard lock(mutex_);
    return publications_;
}

std::vector<StateReport> RecordingTransport::reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
}

std::vector<Clock::time_point> RecordingTransport::connectAttempts() const {
    std::lock_guard lock(mutex_);
    return connectAttempts_;
}

std::vector<std::shared_ptr<RecordingClient>> RecordingTransport::publishClients() const {
    std::lock_guard lock(mutex_);
    return publishClients_;
}

std::vector<std::shared_ptr<RecordingClient>> RecordingTransport::controlClients() const {
    std::lock_guard lock(mutex_);
    return controlClients_;
}

std::vector<MadeHandler> RecordingTransport::handlers() const {
    std::lock_guard lock(mutex_);
    return handlers_;
}

int RecordingTransport::openConnections() const {
    std::lock_guard lock(mutex_);
    int open = 0;
    for (const auto* list : {&publishClients_, &controlClients_}) {
        for (const auto& client : *list) {
            open += client->closed() ? 0 : 1;
        }
    }
    return open;
}

}  // namespace controller_test
