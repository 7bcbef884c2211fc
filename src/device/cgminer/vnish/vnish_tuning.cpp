// VNish tuning commands: choose a preset, set a fixed frequency and voltage, or reboot and
// restart the miner.

#include "device/cgminer/reply_values.h"
#include "device/cgminer/vnish/vnish.h"
#include "logger/logger.h"

namespace cgminer {
namespace {

constexpr auto kTuningOperation = "vnishChangeOverclock";

common::Result<Json> dataOf(const Json& config) {
    const auto data = config.is_object() ? config.find("data") : config.end();
    if (!config.is_object() || data == config.end() || !data->is_object()) {
        return common::fail("the data field is missing");
    }
    return *data;
}

common::Result<Json> presetBody(const Json& config) {
    auto data = dataOf(config);
    if (!data) {
        return std::unexpected(data.error());
    }
    const auto name = textMember(*data, "profile_name");
    if (!name) {
        return common::fail("the profile_name field is missing");
    }
    return Json{{"miner", {{"overclock", {{"preset", *name}}}}}};
}

common::Result<Json> fixedSettingsBody(const Json& config) {
    auto data = dataOf(config);
    if (!data) {
        return std::unexpected(data.error());
    }
    const auto frequency = numberMember(*data, "frequency");
    if (!frequency) {
        return common::fail("the frequency field is missing");
    }
    const auto voltage = numberMember(*data, "voltage");
    if (!voltage) {
        return common::fail("the voltage field is missing");
    }
    const Json globals{{"freq", truncateToInt64(*frequency)}, {"volt", truncateToInt64(*voltage)}};
    return Json{{"miner", {{"overclock", {{"globals", globals}, {"preset", "disabled"}}}}}};
}

// Its failure is only logged: the preset is saved, and a miner that restarts on its own (or
// is rebooting) refuses the request.
asio::awaitable<void> restartMining(Cgminer& miner) {
    auto restarted = co_await miner.table().internalRebootMiner(miner);
    if (!restarted) {
        logger::warning().print("vnishChangeOverclock error on internalRebootMiner",
                                restarted.error());
    }
}

// A preset takes effect when the mining program starts again: the save's own restart or reboot
// when the firmware asks for one, otherwise a restart here.
interfaces::StatusTask setPreset(Cgminer& miner, const Json& config) {
    auto body = presetBody(config);
    if (!body) {
        co_return std::unexpected(body.error());
    }
    std::string operation(kTuningOperation);
    auto saved = co_await vnishSaveSettings(miner, std::move(operation), std::move(*body));
    if (!saved) {
        logger::error().print(saved.error());
        co_return std::unexpected(saved.error());
    }
    if (!*saved) {
        co_await restartMining(miner);
    }
    co_return common::ok();
}

interfaces::StatusTask setFixedSettings(Cgminer& miner, const Json& config) {
    auto body = fixedSettingsBody(config);
    if (!body) {
        co_return std::unexpected(body.error());
    }
    std::string operation(kTuningOperation);
    auto saved = co_await vnishSaveSettings(miner, std::move(operation), std::move(*body));
    if (!saved) {
        logger::error().print("vnishChangeOverclock error ", saved.error());
        co_return std::unexpected(saved.error());
    }
    co_return common::ok();
}

interfaces::StatusTask rebootAndRestart(Cgminer& miner) {
    auto rebooted = co_await miner.table().internalRebootDevice(miner);
    if (!rebooted) {
        logger::warning().print("vnishChangeOverclock error on internalRebootMiner",
                                rebooted.error());
    }
    co_await restartMining(miner);
    co_return common::ok();
}

}  // namespace

interfaces::StatusTask vnishChangeOverclock(Cgminer& miner, interfaces::ControlRequest request) {
    const auto command = textMember(request.Config, "command");
    if (!command) {
        co_return common::fail("the command field is missing");
    }
    if (*command == "set_profile") {
        auto status = co_await setPreset(miner, request.Config);
        co_return status;
    }
    if (*command == "set_new_profile") {
        auto status = co_await setFixedSettings(miner, request.Config);
        co_return status;
    }
    if (*command == "reset_settings") {
        auto status = co_await rebootAndRestart(miner);
        co_return status;
    }
    co_return common::fail(kTuningOperation);
}

}  // namespace cgminer
