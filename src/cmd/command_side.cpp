#include "cmd/command_side.h"

#include "database/connector.h"
#include "transport/commands/control_handler.h"
#include "transport/commands/device_store.h"

namespace cmd {
namespace {

class TransportCommands final : public controller::CommandHandler {
  public:
    explicit TransportCommands(std::shared_ptr<transport::ControlHandler> handler)
        : handler_(std::move(handler)) {}

    // Every client the controller hands over is one of its RealtimeClients.
    controller::PublishTarget publishTarget() const override {
        auto target = handler_->publishTarget();
        return {std::move(target.channel),
                std::static_pointer_cast<controller::RealtimeClient>(target.client)};
    }
    void setPublishTarget(controller::PublishTarget target) override {
        handler_->setPublishTarget({std::move(target.client), std::move(target.channel)});
    }

  private:
    std::shared_ptr<transport::ControlHandler> handler_;
};

}  // namespace

controller::CommandSideFactory commandSide(
    asio::any_io_executor executor, asio::thread_pool& blocking,
    std::shared_ptr<transport::centrifugo::Endpoint> endpoint) {
    return [executor, &blocking, endpoint](controller::ControlHandlerSpec spec) {
        auto handler = transport::ControlHandler::create(
            executor, {.Device = std::move(spec.device),
                       .Publish = {std::move(spec.publish.client), std::move(spec.publish.channel)},
                       .DeviceInfo = std::move(spec.deviceInfo),
                       .Setup = std::move(spec.setup),
                       .Store = transport::connectorStore(*database::dbc, blocking),
                       .ReplyEndpoint = endpoint});
        return controller::CommandSide{
            .handler = std::make_shared<TransportCommands>(handler),
            .events = handler->clientEvents(),
            .subscriptionEvents = handler->subscriptionEvents(),
        };
    };
}

}  // namespace cmd
