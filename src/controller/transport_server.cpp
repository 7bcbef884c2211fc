#include "controller/transport_server.h"

#include "controller/realtime_connection.h"
#include "logger/logger.h"

namespace controller {
namespace {

// What NewControlHandler made, with the events NewControlClient attaches.
class CommandSideHandler final : public CommandHandler {
  public:
    explicit CommandSideHandler(CommandSide side) : side_(std::move(side)) {}

    PublishTarget publishTarget() const override { return side_.handler->publishTarget(); }
    void setPublishTarget(PublishTarget target) override {
        side_.handler->setPublishTarget(std::move(target));
    }
    const CommandSide& side() const { return side_; }

  private:
    CommandSide side_;
};

}  // namespace

transport::centrifugo::ClientEvents publishHandlerEvents() {
    return {
        .onConnect =
            [](const transport::centrifugo::ConnectEvent& event) {
                logger::debug().format("PublishHandler Connected to ws server with ID %s",
                                       event.clientId);
            },
        .onDisconnect =
            [](const transport::centrifugo::DisconnectEvent& event) {
                logger::debug().format("PublishHandler Disconnected from ws server: %s",
                                       event.reason);
            },
        .onError =
            [](const transport::centrifugo::ErrorEvent& event) {
                logger::debug().format("PublishHandler Error: %s", event.message);
            },
    };
}

TransportServer::TransportServer(std::shared_ptr<transport::centrifugo::Endpoint> realtime,
                                 std::shared_ptr<transport::ApiClient> rest,
                                 CommandSideFactory commands)
    : realtime_(std::move(realtime)), rest_(std::move(rest)), commands_(std::move(commands)) {}

std::shared_ptr<CommandHandler> TransportServer::NewControlHandler(ControlHandlerSpec spec) {
    return std::make_shared<CommandSideHandler>(commands_(std::move(spec)));
}

std::shared_ptr<RealtimeClient> TransportServer::NewControlClient(
    std::shared_ptr<CommandHandler> handler, std::string token) {
    const auto& side = static_cast<CommandSideHandler&>(*handler).side();
    return std::make_shared<RealtimeConnection>(realtime_, std::move(token), side.events,
                                                side.subscriptionEvents);
}

std::shared_ptr<RealtimeClient> TransportServer::NewPublishClient(std::string token) {
    return std::make_shared<RealtimeConnection>(realtime_, std::move(token),
                                                publishHandlerEvents());
}

common::Task<common::Status> TransportServer::SendState(std::string apiToken, std::int64_t id,
                                                        std::string payload) {
    // A fresh request each time; the REST client holds no state between requests.
    const auto sent = co_await rest_->sendState(std::move(apiToken), id, std::move(payload));
    if (!sent) {
        co_return std::unexpected(sent.error());
    }
    co_return common::ok();
}

}  // namespace controller
