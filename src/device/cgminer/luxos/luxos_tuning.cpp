// LuxOS tuning profiles: choose one ("profileset"), create one ("profilenew", in two forms) or
// remove one ("profilerem"); creating and removing restart the mining program afterwards.

#include "common/go_format.h"
#include "device/cgminer/luxos/luxos.h"
#include "device/cgminer/luxos/luxos_parameters.h"
#include "device/cgminer/reply_values.h"
#include "logger/logger.h"

namespace cgminer {
namespace {

struct ProfileCommand {
    std::string command;    // the LuxOS command
    std::string parameter;  // before the SessionID is put in front
    bool restart = false;
};

common::Result<double> numberField(const Json& data, const char* key) {
    const auto value = data.find(key);
    if (value == data.end() || !value->is_number()) {
        return common::fail(std::string("the ") + key + " field is missing");
    }
    return value->get<double>();
}

// "*" when absent; a value that is not a number is refused rather than sent as an empty field.
common::Result<std::string> boardVoltage(const Json& data, const char* key) {
    const auto value = data.find(key);
    if (value == data.end()) {
        return std::string("*");
    }
    if (!value->is_number()) {
        return common::fail(std::string("the ") + key + " field is not a number");
    }
    return shortestDecimal(value->get<double>());
}

common::Result<ProfileCommand> newProfile(const Json& data, const std::string& name,
                                          bool perBoard) {
    auto frequency = numberField(data, "frequency");
    if (!frequency) {
        return std::unexpected(frequency.error());
    }
    auto voltage = numberField(data, "voltage");
    if (!voltage) {
        return std::unexpected(voltage.error());
    }
    const auto megahertz = truncateToInt64(*frequency);
    if (!perBoard) {
        return ProfileCommand{
            "profilenew",
            name + ", " + std::to_string(megahertz) + ", " + shortestDecimal(*voltage), true};
    }
    std::string boards[3];
    const char* keys[] = {"voltage_0", "voltage_1", "voltage_2"};
    for (int i = 0; i < 3; ++i) {
        auto board = boardVoltage(data, keys[i]);
        if (!board) {
            return std::unexpected(board.error());
        }
        boards[i] = std::move(*board);
    }
    return ProfileCommand{"profilenew",
                          common::Sprintf("%s,%d,%.1f,%s,%s,%s", name, megahertz, *voltage,
                                          boards[0], boards[1], boards[2]),
                          true};
}

common::Result<ProfileCommand> profileCommandOf(const Json& config) {
    const auto command = config.find("command");
    if (command == config.end() || !command->is_string()) {
        return common::fail("the command field is missing");
    }
    const auto data = config.find("data");
    if (data == config.end() || !data->is_object()) {
        return common::fail("the data field is missing");
    }
    const auto name = data->find("profile_name");
    if (name == data->end() || !name->is_string()) {
        return common::fail("the profile_name field is missing");
    }
    const auto& profile = name->get_ref<const std::string&>();
    // A comma would shift the frequency and voltages into other fields of the command.
    if (profile.empty() || !isParameterField(profile)) {
        return common::fail("the profile_name field must be a name without commas");
    }
    const auto& kind = command->get_ref<const std::string&>();
    if (kind == "set_profile") {
        return ProfileCommand{"profileset", profile, false};
    }
    if (kind == "set_new_profile") {
        return newProfile(*data, profile, false);
    }
    if (kind == "set_new_profile_freq") {
        return newProfile(*data, profile, true);
    }
    if (kind == "removal_profile") {
        return ProfileCommand{"profilerem", profile, true};
    }
    return common::fail("unknown command");
}

}  // namespace

interfaces::StatusTask luxorChangeOverclock(Cgminer& miner, interfaces::ControlRequest request) {
    const Json config = request.Config.is_object() ? request.Config : Json::object();
    auto change = profileCommandOf(config);
    if (!change) {
        co_return std::unexpected(change.error());
    }
    Json parameters{{"parameter", change->parameter}};
    auto answer =
        co_await luxosState(miner).sendLuxorWritableCommand(change->command, std::move(parameters));
    if (!answer) {
        logger::error().print("luxorChangeOverclock error ", answer.error());
        co_return std::unexpected(answer.error());
    }
    if (change->restart) {
        // The mining program reads a new or removed profile at its start.
        if (auto restarted = co_await miner.RebootMiner(); !restarted) {
            logger::warning().print("luxorChangeOverclock error on internalRebootMiner",
                                    restarted.error());
        }
    }
    co_return common::ok();
}

}  // namespace cgminer
