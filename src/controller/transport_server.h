#pragma once

// `transportServer`: the production cloud link. Real-time connections go to the cloud's
// Centrifugo server (one endpoint shared by every connection of the process), state reports to
// its REST API.

#include <functional>
#include <memory>

#include "controller/command_handler.h"
#include "controller/server_transport.h"
#include "transport/centrifugo/client.h"
#include "transport/centrifugo/endpoint.h"
#include "transport/rest/api_client.h"

namespace controller {

// A command handler of the real-time command side together with the events it takes.
struct CommandSide {
    std::shared_ptr<CommandHandler> handler;
    transport::centrifugo::ClientEvents events;
    transport::centrifugo::SubscriptionEvents subscriptionEvents;
};
// Builds the command side for one device.
using CommandSideFactory = std::function<CommandSide(ControlHandlerSpec)>;

class TransportServer final : public ServerTransport {
  public:
    TransportServer(std::shared_ptr<transport::centrifugo::Endpoint> realtime,
                    std::shared_ptr<transport::ApiClient> rest, CommandSideFactory commands);

    std::shared_ptr<CommandHandler> NewControlHandler(ControlHandlerSpec spec) override;
    std::shared_ptr<RealtimeClient> NewControlClient(std::shared_ptr<CommandHandler> handler,
                                                     std::string token) override;
    std::shared_ptr<RealtimeClient> NewPublishClient(std::string token) override;
    common::Task<common::Status> SendState(std::string apiToken, std::int64_t id,
                                           std::string payload) override;

  private:
    std::shared_ptr<transport::centrifugo::Endpoint> realtime_;
    std::shared_ptr<transport::ApiClient> rest_;
    CommandSideFactory commands_;
};

// The events of a publish connection (`PublishHandler`): each logged at debug level.
transport::centrifugo::ClientEvents publishHandlerEvents();

}  // namespace controller
