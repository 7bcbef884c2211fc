#pragma once

// `transportServer`: the production cloud link. Real-time connections go to the cloud's
// Centrifugo server (one endpoint shared by every connection of the process), state reports to
// its REST API, and command handlers run on the agent's event loop.

#include <memory>

#include "transport/centrifugo/client.h"
#include "transport/centrifugo/endpoint.h"
#include "transport/rest/api_client.h"
#include "transport/server_transport.h"

namespace transport {

class TransportServer final : public ServerTransport {
  public:
    // Command handlers run their commands on their device's loop; the reply that follows a
    // restart goes out through `realtime` on a connection of its own.
    TransportServer(std::shared_ptr<transport::centrifugo::Endpoint> realtime,
                    std::shared_ptr<transport::ApiClient> rest);

    std::shared_ptr<transport::ControlHandler> NewControlHandler(
        asio::any_io_executor loop, transport::ControlHandlerSpec spec) override;
    std::shared_ptr<RealtimeClient> NewControlClient(
        asio::any_io_executor loop, std::shared_ptr<transport::ControlHandler> handler,
        std::string token) override;
    std::shared_ptr<RealtimeClient> NewPublishClient(asio::any_io_executor loop,
                                                     std::string token) override;
    common::Task<common::Status> SendState(std::string apiToken, std::int64_t id,
                                           std::string payload) override;

  private:
    std::shared_ptr<transport::centrifugo::Endpoint> realtime_;
    std::shared_ptr<transport::ApiClient> rest_;
};

// The events of a publish connection (`PublishHandler`): each logged at debug level.
transport::centrifugo::ClientEvents publishHandlerEvents();

}  // namespace transport
