// Braiins OS commands without settings: reboot, start, stop and restart of mining, the fault
// light, and the password.

#include "device/cgminer/braiins/braiins.h"
#include "device/cgminer/braiins/braiins_decoders.h"
#include "device/cgminer/braiins/braiins_documents.h"
#include "device/cgminer/braiins/braiins_rest_decoders.h"
#include "logger/logger.h"

namespace cgminer {
namespace {

struct Control {
    graphql::Operation (*operation)();
    // Where the answer's error message sits: data.<root>.<action>.message.
    const char* root;
    const char* action;
    const char* mutationFailed;
    const char* answeredError;
    const char* succeeded;
    // Reboot, stop and restart take the miner's services down: the login is closed.
    bool closesLogin;
};

constexpr Control kReboot{&braiins_documents::reboot,
                          "bos",
                          "reboot",
                          "RebootDevice mutation execution error ",
                          "braiinsRebootDevice error: ",
                          "The reboot was successful",
                          true};
constexpr Control kStart{&braiins_documents::startMining,
                         "bosminer",
                         "start",
                         "Start mutation execution error",
                         "Start error: ",
                         "The start was successful",
                         false};
constexpr Control kStop{&braiins_documents::stopMining,
                        "bosminer",
                        "stop",
                        "Stop mutation execution error",
                        "Stop error: ",
                        "The stop was successful",
                        true};
constexpr Control kRestart{&braiins_documents::restartMining,
                           "bosminer",
                           "restart",
                           "RebootMiner mutation execution error",
                           "Reboot error: ",
                           "The reboot was successful",
                           true};

interfaces::StatusTask control(Cgminer& miner, const Control& control) {
    auto operation = control.operation();
    auto data = co_await braiinsState(miner).braiinsMutation(std::move(operation.document),
                                                             std::move(operation.variables));
    if (!data) {
        logger::warning().print(control.mutationFailed, data.error());
        co_return std::unexpected(data.error());
    }
    if (control.closesLogin) {
        braiinsCloseLogin(miner);
    }
    auto message = textAt(*data, {control.root, control.action, "message"});
    if (!message.empty()) {
        logger::warning().print(control.answeredError, message);
        co_return common::fail(std::move(message));
    }
    logger::info().print(control.succeeded);
    co_return common::ok();
}

interfaces::StatusTask setFaultLight(Cgminer& miner, bool enable) {
    auto operation = braiins_documents::setFaultLight(enable);
    auto data = co_await braiinsState(miner).braiinsMutation(std::move(operation.document),
                                                             std::move(operation.variables));
    if (!data) {
        logger::warning().print("SetFaultLight mutation execution error: ", data.error());
        co_return std::unexpected(data.error());
    }
    const Json* enabled = memberAt(*data, {"bos", "setFaultLight", "enabled"});
    if (enabled == nullptr || !enabled->is_boolean() || enabled->get<bool>() != enable) {
        co_return common::fail(enable ? "LED not turned on" : "LED not turned off");
    }
    co_return common::ok();
}

// Closes the login when the password change that got an answer ends, whatever its outcome.
struct CloseLoginAtEnd {
    Cgminer& miner;
    ~CloseLoginAtEnd() { braiinsCloseLogin(miner); }
};

}  // namespace

interfaces::StatusTask braiinsRebootDevice(Cgminer& miner) {
    return control(miner, kReboot);
}

interfaces::StatusTask braiinsStartMining(Cgminer& miner) {
    return control(miner, kStart);
}

interfaces::StatusTask braiinsStopMining(Cgminer& miner) {
    return control(miner, kStop);
}

interfaces::StatusTask braiinsRebootMiner(Cgminer& miner) {
    return control(miner, kRestart);
}

interfaces::StatusTask braiinsLedOn(Cgminer& miner) {
    return setFaultLight(miner, true);
}

interfaces::StatusTask braiinsLedOff(Cgminer& miner) {
    return setFaultLight(miner, false);
}

interfaces::StatusTask braiinsChangePassword(Cgminer& miner, interfaces::ControlRequest request) {
    auto wanted = braiins::requestedPasswordFrom(request.Config);
    if (!wanted) {
        co_return std::unexpected(wanted.error());
    }
    const std::string newPassword = std::move(*wanted);
    auto operation = braiins_documents::setPassword(newPassword);
    auto data = co_await braiinsState(miner).braiinsMutation(std::move(operation.document),
                                                             std::move(operation.variables));
    if (!data) {
        logger::warning().print("Mutation execution error for change password: ", data.error());
        co_return std::unexpected(data.error());
    }
    CloseLoginAtEnd closing{miner};
    const auto typeName = textAt(*data, {"bos", "setPassword", "__typename"});
    auto message = textAt(*data, {"bos", "setPassword", "message"});
    if (typeName == "BosError" && !message.empty()) {
        logger::warning().print("Password setup error: ", message);
        co_return common::fail(std::move(message));
    }
    if (typeName != "VoidResult") {
        logger::warning().print("Unknown response when setting password.");
        co_return common::fail("unknown response type");
    }
    logger::info().print("Password successfully set");
    // The miner has the new password now, whatever the login below gives.
    miner.setPassword(newPassword);
    auto password = newPassword;
    co_return co_await braiinsAuthenticationWith(miner, std::move(password));
}

}  // namespace cgminer
