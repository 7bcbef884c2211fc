#pragma once

// A cloud link that records what the routines send and fails where a test tells it to: the one
// stand-in of the controller's tests (the cloud side of the real link is exercised by the
// integration suite against the fake cloud). Its command handlers are the real ones.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "transport/server_transport.h"

namespace controller_test {

using Clock = std::chrono::steady_clock;

struct Publication {
    std::string channel;
    std::string data;
    Clock::time_point at;
    bool onClientLoop = false;  // published from a thread of the loop its client was made for
    std::string token;          // the publishing client's
};

struct StateReport {
    std::string apiToken;
    std::int64_t id = 0;
    std::string payload;
    Clock::time_point at;
};

class RecordingTransport;

class RecordingClient final : public transport::RealtimeClient {
  public:
    RecordingClient(RecordingTransport& owner, asio::any_io_executor loop, std::string token,
                    bool control)
        : owner_(owner), loop_(std::move(loop)), token_(std::move(token)), control_(control) {}

    common::Task<common::Status> Connect() override;
    common::Task<void> Close() override;
    common::Task<common::Status> Publish(std::string channel, std::string data) override;
    common::Status NewSubscription(const std::string& channel) override;
    common::Task<common::Status> Subscribe(std::string channel) override;
    common::Task<common::Status> Unsubscribe(std::string channel) override;

    const std::string& token() const { return token_; }
    const asio::any_io_executor& loop() const { return loop_; }
    bool connected() const { return connected_.load(); }
    bool closed() const { return closed_.load(); }
    std::vector<std::string> subscriptions() const;

  private:
    RecordingTransport& owner_;
    const asio::any_io_executor loop_;
    const std::string token_;
    const bool control_;
    std::atomic<bool> connected_{false};
    std::atomic<bool> closed_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> subscriptions_;
};

// A handler the command routine had made, with its `ControlHandlerSpec` and the loop it was
// made for.
struct MadeHandler {
    std::shared_ptr<transport::ControlHandler> handler;
    transport::ControlHandlerSpec spec;
    asio::any_io_executor loop;
};

class RecordingTransport final : public transport::ServerTransport {
  public:
    // Command handlers run on the loop the routine names.
    std::shared_ptr<transport::ControlHandler> NewControlHandler(
        asio::any_io_executor loop, transport::ControlHandlerSpec spec) override;
    std::shared_ptr<transport::RealtimeClient> NewControlClient(
        asio::any_io_executor loop, std::shared_ptr<transport::ControlHandler> handler,
        std::string token) override;
    std::shared_ptr<transport::RealtimeClient> NewPublishClient(asio::any_io_executor loop,
                                                                std::string token) override;
    common::Task<common::Status> SendState(std::string apiToken, std::int64_t id,
                                           std::string payload) override;

    // Faults: an error text makes every later call of that kind fail with it.
    void failConnects(std::optional<std::string> error);
    void failStateReports(std::optional<std::string> error);

    std::vector<Publication> publications() const;
    std::vector<StateReport> reports() const;
    std::vector<Clock::time_point> connectAttempts() const;
    std::vector<std::shared_ptr<RecordingClient>> publishClients() const;
    std::vector<std::shared_ptr<RecordingClient>> controlClients() const;
    std::vector<MadeHandler> handlers() const;
    // Connections made and not closed yet.
    int openConnections() const;

  private:
    friend class RecordingClient;

    mutable std::mutex mutex_;
    std::optional<std::string> connectError_;
    std::optional<std::string> reportError_;
    std::vector<Publication> publications_;
    std::vector<StateReport> reports_;
    std::vector<Clock::time_point> connectAttempts_;
    std::vector<std::shared_ptr<RecordingClient>> publishClients_;
    std::vector<std::shared_ptr<RecordingClient>> controlClients_;
    std::vector<MadeHandler> handlers_;
};

}  // namespace controller_test
