// The credential check: records in the store whether the miner still accepts the stored
// credentials.

#include "controller/device_controller.h"
#include "controller/routine_guard.h"
#include "controller/routines.h"
#include "logger/logger.h"

namespace controller {

asio::awaitable<void> sendPasswordVerificationWithRetry(ControllerPtr controller,
                                                        ContextPtr context, DeviceRun run) {
    RoutineGuard guard("sendPasswordVerificationWithRetry", run.routines);
    while (!run.stop->cancelled()) {
        const auto checked = co_await sendPasswordVerification(controller, context, run);
        if (!checked) {
            logger::warning().line("Check password error :", checked.error().message);
            co_await run.stop->waitFor(controller->timing().retryWait);
        }
    }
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
