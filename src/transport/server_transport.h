#pragma once

// `serverTransport`: the cloud link as a device's routines use it, an interface so that the link
// can be replaced. TransportServer (transport_server.h) is the production one.
//
// A cloud command travels: the command connection (RealtimeClient, made by NewControlClient) ->
// its subscription's publication event -> transport::ControlHandler::OnPublish -> the
// device::Device -> the driver; the reply goes back through the handler's PublishTarget, the
// device's current publish connection.

#include <cstdint>
#include <memory>
#include <string>

#include "common/async.h"
#include "common/error.h"
#include "transport/commands/control_handler.h"
#include "transport/realtime_client.h"

namespace transport {

class ServerTransport {
  public:
    virtual ~ServerTransport() = default;

    // Each of a device's handlers and connections lives on `loop`, the device's event loop.
    //
    // The handler of a device's commands, from what the command routine knows; the transport
    // adds what is its own (the reply path that outlives a restart).
    virtual std::shared_ptr<transport::ControlHandler> NewControlHandler(
        asio::any_io_executor loop, transport::ControlHandlerSpec spec) = 0;
    // A connection for the device's commands; its events and its subscription's go to
    // `handler`.
    virtual std::shared_ptr<RealtimeClient> NewControlClient(
        asio::any_io_executor loop, std::shared_ptr<transport::ControlHandler> handler,
        std::string token) = 0;
    // A connection for publishing the device's state and command replies.
    virtual std::shared_ptr<RealtimeClient> NewPublishClient(asio::any_io_executor loop,
                                                             std::string token) = 0;
    // The REST state report (PATCH) under the API token.
    virtual common::Task<common::Status> SendState(std::string apiToken, std::int64_t id,
                                                   std::string payload) = 0;
};

}  // namespace transport
