// The credential check: records in the store whether the miner still accepts the stored
// credentials.

#include "controller/device_controller.h"
#include "controller/retry.h"
#include "controller/routines.h"
#include "logger/logger.h"

namespace controller {

asio::awaitable<void> sendPasswordVerificationWithRetry(ControllerPtr controller,
                                                        ContextPtr context, DeviceRun run) {
    const RetryPause pause{.length = controller->timing().retryWait, .endsWithTheRun = true};
    auto retrying = retryUntilCancelled(
        "sendPasswordVerificationWithRetry", run, pause,
        [=] { return sendPasswordVerification(controller, context, run); },
        [](const common::Error& error) {
            logger::warning().line("Check password error :", error.message);
        });
    co_await std::move(retrying);
}

asio::awaitable<common::Status> sendPasswordVerification(ControllerPtr controller,
                                                         ContextPtr context, DeviceRun run) {
    Ticker ticker(*run.stop, controller->settings().PasswordVerificationTimeout);
    while (co_await ticker.next()) {
        const auto answer = co_await run.device->GetCheckPassword();
        // A refused password comes back as false with the refusal as the error.
        const bool accepted = answer.value_or(false);
        if (!answer) {
            logger::info().print("GetCheckPassword return err:", answer.error().message);
        }
        const auto info = context->info();
        if (accepted == info.CorrectPassword) {
            continue;
        }
        auto* store = controller->dependencies().store;
        const auto id = info.ID;
        auto record = [store, id, accepted] { return store->ChangeCorrectPassword(id, accepted); };
        const auto stored = co_await controller->blocking(std::move(record));
        if (!stored) {
            logger::info().print("ChangeCorrectPassword return err:", stored.error().message);
            co_return stored;
        }
        context->setCorrectPassword(accepted);
        logger::info().print("the password has changed");
    }
    co_return common::ok();
}

}  // namespace controller
