// Braiins OS commands over the REST API: the fault light, reboot, pause and resume, pools, the
// power target and the password. A refusal fails the command with the firmware's own words.

#include "device/cgminer/braiins/braiins.h"
#include "device/cgminer/braiins/braiins_rest.h"
#include "device/cgminer/braiins/braiins_rest_decoders.h"
#include "device/cgminer/braiins/braiins_tuning.h"
#include "logger/logger.h"

namespace cgminer {
namespace {

// The first group's name, kept when the pools are replaced; a miner without one gets "group0".
asio::awaitable<std::string> restPoolGroupName(Cgminer& miner) {
    auto reading = braiinsRestGet(miner, "pools");
    auto groups = co_await std::move(reading);
    if (!groups) {
        logger::warning().print("Error when executing the request pools: ", groups.error());
    }
    auto name = groups ? braiins::firstGroupNameFrom(**groups) : std::string();
    co_return name.empty() ? std::string("group0") : name;
}

interfaces::StatusTask restAction(Cgminer& miner, const char* path, const char* failed,
                                  const char* succeeded) {
    std::string name = path;
    auto putting = braiinsRestPut(miner, std::move(name), std::nullopt);
    auto answer = co_await std::move(putting);
    if (!answer) {
        logger::warning().print(failed, answer.error());
        co_return std::unexpected(answer.error());
    }
    logger::info().print(succeeded, answer->is_null() ? std::string() : " " + answer->dump());
    co_return common::ok();
}

interfaces::StatusTask restSetLocate(Cgminer& miner, bool on) {
    std::optional<Json> body = Json(on);
    auto putting = braiinsRestPut(miner, "actions/locate", std::move(body));
    auto answer = co_await std::move(putting);
    if (!answer) {
        logger::warning().print("Locate request error: ", answer.error());
        co_return std::unexpected(answer.error());
    }
    auto state = braiins::locateFrom(*answer);
    if (!state || *state != on) {
        co_return common::fail(on ? "LED not turned on" : "LED not turned off");
    }
    miner.setLedStatus(on);
    co_return common::ok();
}

interfaces::StatusTask restSetPowerTarget(Cgminer& miner, const graphql::Variables& input,
                                          const std::string& command) {
    const auto watts = input.value("powerTarget", std::int64_t{0});
    std::optional<Json> body = braiins::powerTargetBody(watts);
    auto putting = braiinsRestPut(miner, "performance/power-target", std::move(body));
    auto answer = co_await std::move(putting);
    if (!answer) {
        logger::warning().print("Power target request error: ", answer.error());
        co_return std::unexpected(answer.error());
    }
    logger::info().print("Command executed successfully:", command);
    co_return common::ok();
}

// The tuning command: a power target over REST, the rest through `otherwise`.
interfaces::StatusTask restChangeOverclock(
    Cgminer& miner, interfaces::ControlRequest request,
    interfaces::StatusTask (*otherwise)(Cgminer&, interfaces::ControlRequest)) {
    auto input = autotuningInput(request.Config);
    if (!input) {
        co_return std::unexpected(input.error());
    }
    const auto command = request.Config["command"].get<std::string>();
    if (command == "power_target") {
        co_return co_await restSetPowerTarget(miner, *input, command);
    }
    co_return co_await otherwise(miner, std::move(request));
}

interfaces::StatusTask refuseRestTuning(Cgminer&, interfaces::ControlRequest request) {
    co_return common::fail(request.Config["command"].get<std::string>() +
                           " is not offered by the Braiins OS REST API, and this miner does not "
                           "answer GraphQL");
}

}  // namespace

interfaces::StatusTask braiinsRestLedOn(Cgminer& miner) {
    return restSetLocate(miner, true);
}

interfaces::StatusTask braiinsRestLedOff(Cgminer& miner) {
    return restSetLocate(miner, false);
}

interfaces::StatusTask braiinsRestRebootDevice(Cgminer& miner) {
    auto rebooting = restAction(miner, "actions/reboot",
                                "RebootDevice request error: ", "The reboot was successful");
    auto done = co_await std::move(rebooting);
    if (done) {
        // The miner forgets its tokens as it restarts.
        braiinsRestForgetToken(miner);
    }
    co_return done;
}

interfaces::StatusTask braiinsRestStopMining(Cgminer& miner) {
    return restAction(miner, "actions/pause", "Pause request error: ", "The pause was successful");
}

interfaces::StatusTask braiinsRestStartMining(Cgminer& miner) {
    return restAction(miner, "actions/resume",
                      "Resume request error: ", "The resume was successful");
}

interfaces::StatusTask braiinsRestChangePassword(Cgminer& miner,
                                                 interfaces::ControlRequest request) {
    auto wanted = braiins::requestedPasswordFrom(request.Config);
    if (!wanted) {
        co_return std::unexpected(wanted.error());
    }
    const std::string newPassword = std::move(*wanted);
    std::optional<Json> body = braiins::passwordBody(newPassword);
    auto posting = braiinsRestPost(miner, "auth/password", std::move(body));
    auto answer = co_await std::move(posting);
    if (!answer) {
        logger::warning().print("Password request error: ", answer.error());
        co_return std::unexpected(answer.error());
    }
    logger::info().print("Password successfully set");
    // The miner has the new password now, whatever the login below gives.
    miner.setPassword(newPassword);
    braiinsRestForgetToken(miner);
    auto password = newPassword;
    co_return co_await braiinsRestAuthentication(miner, std::move(password));
}

interfaces::StatusTask braiinsRestChangeMinerConfig(Cgminer& miner,
                                                    interfaces::ControlRequest request) {
    auto wanted = braiins::requestedPoolsFrom(request.Config);
    if (!wanted) {
        co_return std::unexpected(wanted.error());
    }
    auto name = co_await restPoolGroupName(miner);
    std::optional<Json> body = braiins::poolGroupsBody(name, *wanted);
    auto putting = braiinsRestPut(miner, "pools/batch", std::move(body));
    auto answer = co_await std::move(putting);
    if (!answer) {
        logger::warning().print("Pool change refused: ", answer.error());
        co_return std::unexpected(answer.error());
    }
    logger::info().print("update pools response",
                         answer->dump(-1, ' ', false, Json::error_handler_t::replace));
    co_return common::ok();
}

interfaces::StatusTask braiinsRestChangeOverclock(Cgminer& miner,
                                                  interfaces::ControlRequest request) {
    return restChangeOverclock(miner, std::move(request), &braiinsChangeOverclock);
}

interfaces::StatusTask braiinsRestOnlyChangeOverclock(Cgminer& miner,
                                                      interfaces::ControlRequest request) {
    return restChangeOverclock(miner, std::move(request), &refuseRestTuning);
}

}  // namespace cgminer
