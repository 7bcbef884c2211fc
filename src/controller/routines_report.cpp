// The two reporting routines: the REST state report and the real-time publication.

#include "common/go_format.h"
#include "controller/device_controller.h"
#include "controller/retry.h"
#include "controller/routines.h"
#include "logger/logger.h"

namespace controller {

asio::awaitable<void> sendDataRoutineWithRetry(ControllerPtr controller, ContextPtr context,
                                               DeviceRun run) {
    const RetryPause pause{.length = controller->timing().retryWait, .endsWithTheRun = true};
    auto retrying = retryUntilCancelled(
        "sendDataRoutineWithRetry", run, pause,
        [=] { return sendDataRoutine(controller, context, run); },
        [](const common::Error& error) {
            logger::warning().line("reload Http error :", error.message);
        });
    co_await std::move(retrying);
}

asio::awaitable<common::Status> sendDataRoutine(ControllerPtr controller, ContextPtr context,
                                                DeviceRun run) {
    Ticker ticker(*run.stop, controller->settings().HTTPTimeout);
    while (co_await ticker.next()) {
        const auto payload = co_await run.device->GetPayload();
        controller->recordCollection(*context, run.device->LastCollection());
        if (!payload) {
            logger::info().print("Http Not load all data from device err:",
                                 payload.error().message);
            co_return std::unexpected(payload.error());
        }
        const auto info = context->info();
        const auto sent =
            co_await controller->transport().SendState(info.TokenKey, info.ID, *payload);
        if (!sent) {
            logger::info().print("http publish err:", sent.error().message);
            co_return sent;
        }
    }
    co_return common::ok();
}

asio::awaitable<void> sendSocketRoutineWithRetry(ControllerPtr controller, ContextPtr context,
                                                 DeviceRun run) {
    const RetryPause pause{.length = controller->timing().socketRetrySleep,
                           .endsWithTheRun = false};
    auto retrying = retryUntilCancelled(
        "sendSocketRoutineWithRetry", run, pause,
        [=] { return sendSocketRoutine(controller, context, run); },
        [](const common::Error& error) { logger::info().print("WebSocket error:", error); });
    co_await std::move(retrying);
}

namespace {

asio::awaitable<common::Status> publishEveryPeriod(ControllerPtr controller, ContextPtr context,
                                                   DeviceRun run, transport::RealtimeClient& client,
                                                   const std::string& channel) {
    Ticker ticker(*run.stop, controller->settings().WsWriteTimeout);
    ticker.countMissedInto(controller->missedPeriodsCounter());
    while (co_await ticker.next()) {
        auto payload = co_await run.device->GetPayload();
        controller->recordCollection(*context, run.device->LastCollection());
        if (!payload) {
            logger::info().print("Failed to get payload:", payload.error());
            co_return std::unexpected(payload.error());
        }
        const auto published = co_await client.Publish(channel, std::move(*payload));
        if (!published) {
            logger::info().print("Failed to publish via WebSocket:", published.error());
            controller->dependencies().cloudLink->unreachable(published.error().message);
            co_return published;
        }
        controller->dependencies().cloudLink->reached();
        controller->recordPublication();
    }
    co_return common::ok();
}

}  // namespace

asio::awaitable<common::Status> sendSocketRoutine(ControllerPtr controller, ContextPtr context,
                                                  DeviceRun run) {
    const auto info = context->info();
    const auto channel = common::Sprintf("public:miners#%s", info.TokenKey);
    const auto client = controller->transport().NewPublishClient(context->executor(), info.JWToken);
    auto result = co_await client->Connect();
    if (!result) {
        logger::info().print("Failed to connect to WebSocket:", result.error());
        controller->dependencies().cloudLink->unreachable(result.error().message);
        // The cloud is away, the miner may not be: one collection per attempt keeps the local
        // console's live state current at the usual pace (the retry waits a period's worth).
        if (!run.stop->cancelled()) {
            co_await run.device->GetPayload();
            controller->recordCollection(*context, run.device->LastCollection());
        }
    } else {
        controller->dependencies().cloudLink->reached();
        // The command routine answers through this connection from now on.
        context->setPublishTarget({.client = client, .channel = channel});
        result = co_await publishEveryPeriod(controller, context, run, *client, channel);
    }
    co_await client->Close();
    // Nobody answers through a closed connection; a newer run's connection stays.
    if (context->publishTarget().client == client) {
        context->setPublishTarget({});
    }
    co_return result;
}

}  // namespace controller
