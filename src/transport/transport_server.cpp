#include "transport/transport_server.h"

#include "logger/logger.h"
#include "transport/realtime_connection.h"

namespace transport {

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
                                 std::shared_ptr<transport::ApiClient> rest)
    : realtime_(std::move(realtime)), rest_(std::move(rest)) {}

std::shared_ptr<transport::ControlHandler> TransportServer::NewControlHandler(
    asio::any_io_executor loop, transport::ControlHandlerSpec spec) {
    spec.ReplyEndpoint = realtime_;
    return transport::ControlHandler::create(std::move(loop), std::move(spec));
}

std::shared_ptr<RealtimeClient> TransportServer::NewControlClient(
    asio::any_io_executor loop, std::shared_ptr<transport::ControlHandler> handler,
    std::string token) {
    return std::make_shared<RealtimeConnection>(std::move(loop), realtime_, std::move(token),
                                                handler->clientEvents(),
                                                handler->subscriptionEvents());
}

std::shared_ptr<RealtimeClient> TransportServer::NewPublishClient(asio::any_io_executor loop,
                                                                  std::string token) {
    return std::make_shared<RealtimeConnection>(std::move(loop), realtime_, std::move(token),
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

}  // namespace transport
