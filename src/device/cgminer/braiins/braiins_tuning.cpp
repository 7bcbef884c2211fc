// Braiins OS tuning: power or hashrate targets, performance scaling and the timed shutdown.

#include "device/cgminer/braiins/braiins_tuning.h"

#include <cmath>

#include "device/cgminer/braiins/braiins.h"
#include "device/cgminer/braiins/braiins_decoders.h"
#include "device/cgminer/braiins/braiins_documents.h"
#include "device/cgminer/reply_values.h"
#include "logger/logger.h"

namespace cgminer {
namespace {

using graphql::Variables;

common::Result<double> numberOf(const Json& data, const char* key) {
    const auto found = data.find(key);
    if (found == data.end() || !found->is_number()) {
        return common::fail(std::string("the ") + key + " field is missing");
    }
    return found->get<double>();
}

// A Float argument: whole numbers are written as integers, as the cloud sent them.
Variables floatValue(double value) {
    constexpr double kExact = 9007199254740992.0;  // 2^53
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) <= kExact) {
        return static_cast<std::int64_t>(value);
    }
    return value;
}

// An Int argument: the fraction dropped.
Variables intValue(double value) {
    return truncateToInt64(value);
}

common::Result<Variables> inputFor(const std::string& command, const Json& data) {
    Variables input = Variables::object();
    Variables scaling = Variables::object();
    if (command == "time_on") {
        auto duration = numberOf(data, "duration");
        if (!duration) {
            return std::unexpected(duration.error());
        }
        scaling["shutdownEnabled"] = true;
        scaling["shutdownDuration"] = floatValue(*duration);
    } else if (command == "time_off") {
        scaling["shutdownEnabled"] = false;
    } else if (command == "power_target") {
        auto power = numberOf(data, "power");
        if (!power) {
            return std::unexpected(power.error());
        }
        input["mode"] = "POWER_TARGET";
        input["powerTarget"] = intValue(*power);
    } else if (command == "hashrate_target") {
        auto hashrate = numberOf(data, "hashrate");
        if (!hashrate) {
            return std::unexpected(hashrate.error());
        }
        input["mode"] = "HASHRATE_TARGET";
        input["hashrateTarget"] = floatValue(*hashrate);
    } else if (command == "performance_scaling_off") {
        scaling["enabled"] = false;
    } else if (command == "performance_scaling_power") {
        auto step = numberOf(data, "powerStep");
        if (!step) {
            return std::unexpected(step.error());
        }
        auto minimum = numberOf(data, "minPowerTarget");
        if (!minimum) {
            return std::unexpected(minimum.error());
        }
        scaling["enabled"] = true;
        scaling["powerStep"] = intValue(*step);
        scaling["minPowerTarget"] = intValue(*minimum);
    } else if (command == "performance_scaling_hashrate") {
        auto step = numberOf(data, "hashrateStep");
        if (!step) {
            return std::unexpected(step.error());
        }
        auto minimum = numberOf(data, "minHashrateTarget");
        if (!minimum) {
            return std::unexpected(minimum.error());
        }
        scaling["enabled"] = true;
        scaling["hashrateStep"] = floatValue(*step);
        scaling["minHashrateTarget"] = floatValue(*minimum);
    } else {
        return common::fail("unknown command");
    }
    if (!scaling.empty()) {
        input["performanceScaling"] = std::move(scaling);
    }
    return input;
}

}  // namespace

common::Result<Variables> autotuningInput(const Json& config) {
    const auto command = config.is_object() ? config.find("command") : config.end();
    if (!config.is_object() || command == config.end() || !command->is_string()) {
        return common::fail("the command field is missing");
    }
    const auto name = command->get<std::string>();
    const auto data = config.find("data");
    const bool hasData = data != config.end() && data->is_object();
    if (!hasData && name != "performance_scaling_off" && name != "time_off") {
        return common::fail("the data field is missing");
    }
    return inputFor(name, hasData ? *data : Json::object());
}

interfaces::StatusTask braiinsChangeOverclock(Cgminer& miner, interfaces::ControlRequest request) {
    auto input = autotuningInput(request.Config);
    if (!input) {
        co_return std::unexpected(input.error());
    }
    const auto command = request.Config["command"].get<std::string>();
    auto operation = braiins_documents::updateAutotuning(std::move(*input));
    auto data = co_await braiinsState(miner).braiinsMutation(std::move(operation.document),
                                                             std::move(operation.variables));
    if (!data) {
        logger::warning().print("Mutation execution error: ", data.error());
        co_return std::unexpected(data.error());
    }
    const Json* answer = memberAt(*data, {"bosminer", "config", "updateAutotuning"});
    const Json& result = answer != nullptr ? *answer : *data;
    auto message = textAt(result, {"message"});
    // Only an AutotuningError carries these members (null when it names none of them).
    const bool autotuningError =
        result.is_object() && (result.contains("mode") || result.contains("powerTarget") ||
                               result.contains("hashrateTarget"));
    if (autotuningError) {
        logger::warning().format(
            "Autotuning error: %s, Mode: %s, PowerTarget: %s, HashrateTarget: %s", message,
            textAt(result, {"mode"}), textAt(result, {"powerTarget"}),
            textAt(result, {"hashrateTarget"}));
        co_return common::fail(message.empty() ? "autotuning error" : message);
    }
    if (!message.empty()) {
        logger::warning().format("Attribute error: %s", message);
        co_return common::fail(std::move(message));
    }
    logger::info().print("Command executed successfully:", command);
    co_return common::ok();
}

}  // namespace cgminer
