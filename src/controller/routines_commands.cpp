// The command routine: listens on the device's command channel and keeps the command handler's
// reply connection current.

#include "common/go_format.h"
#include "controller/device_controller.h"
#include "controller/retry.h"
#include "controller/routines.h"
#include "controller/stop_signal.h"
#include "logger/logger.h"
#include "transport/commands/device_store.h"

namespace controller {

asio::awaitable<void> receiveCommandsRoutineWithRetry(ControllerPtr controller, ContextPtr context,
                                                      DeviceRun run) {
    const RetryPause pause{.length = controller->timing().socketRetrySleep,
                           .endsWithTheRun = false};
    auto retrying = retryUntilCancelled(
        "receiveCommandsRoutineWithRetry", run, pause,
        [=] { return receiveCommandsRoutine(controller, context, run); },
        [](const common::Error& error) { logger::info().print("WebSocket error:", error); });
    co_await std::move(retrying);
}

namespace {

// The setup operation of the handler: cancels the run and restarts the device from its stored
// record (a command moved the miner). Holds the controller only weakly: the handler owns the
// operation.
asio::awaitable<common::Status> restartForCommand(std::weak_ptr<DeviceController> weakController,
                                                  std::shared_ptr<StopSignal> stop,
                                                  std::int64_t id) {
    stop->cancel();
    const auto controller = weakController.lock();
    if (!controller) {
        co_return common::fail("MacAddress not fount");
    }
    co_return co_await controller->RestartDeviceByID(id);
}

// Until the run is cancelled: hands the handler the publish routine's newest connection.
asio::awaitable<void> refreshPublishTarget(ControllerPtr controller, ContextPtr context,
                                           DeviceRun run, transport::ControlHandler& handler) {
    while (co_await run.stop->waitFor(controller->timing().commandRefresh)) {
        const auto current = context->publishTarget();
        if (current != handler.publishTarget()) {
            handler.setPublishTarget(current);
            logger::info().print("Updated publish client and channel");
        }
    }
}

asio::awaitable<common::Status> listen(ControllerPtr controller, ContextPtr context, DeviceRun run,
                                       transport::RealtimeClient& client,
                                       transport::ControlHandler& handler,
                                       const std::string& channel) {
    if (auto created = client.NewSubscription(channel); !created) {
        logger::info().print("error create NewSubscription to listen ", created.error());
        co_return created;
    }
    if (auto subscribed = co_await client.Subscribe(channel); !subscribed) {
        logger::info().print("error Subscribe to listen ", subscribed.error());
        co_return subscribed;
    }
    if (auto connected = co_await client.Connect(); !connected) {
        logger::info().print("error client connect on listen ", connected.error());
        co_return connected;
    }
    co_await refreshPublishTarget(controller, context, run, handler);
    if (auto unsubscribed = co_await client.Unsubscribe(channel); !unsubscribed) {
        logger::info().print("error unsubscribe to listen ", unsubscribed.error());
        co_return unsubscribed;
    }
    co_return common::ok();
}

}  // namespace

asio::awaitable<common::Status> receiveCommandsRoutine(ControllerPtr controller, ContextPtr context,
                                                       DeviceRun run) {
    const auto info = context->info();
    const auto& parts = controller->dependencies();
    auto& link = controller->transport();
    const auto handler = link.NewControlHandler(
        context->executor(),
        {.Device = run.device,
         .Publish = context->publishTarget(),
         .DeviceInfo = info,
         .Setup = [weakController = std::weak_ptr(controller), stop = run.stop,
                   id = info.ID] { return restartForCommand(weakController, stop, id); },
         .Store = transport::connectorStore(*parts.store, *parts.blocking)});
    const auto channel = common::Sprintf("%s%s-%d", "private:miners#", info.TokenKey, info.ID);
    const auto client = link.NewControlClient(context->executor(), handler, info.JWToken);
    const auto result = co_await listen(controller, context, run, *client, *handler, channel);
    co_await client->Close();
    co_return result;
}

}  // namespace controller
