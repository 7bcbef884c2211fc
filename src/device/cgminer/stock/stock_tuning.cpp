// Stock Antminer auto-tuning: the profile list, the five generic tuning commands and the older
// models' custom-configuration script.

#include <array>
#include <utility>

#include "device/cgminer/stock/stock.h"
#include "device/cgminer/write_support.h"
#include "logger/logger.h"

namespace cgminer {
namespace {

constexpr std::string_view kChangeOverclock = "factoryChangeOverclock";
constexpr std::string_view kChangeOverclockS17 = "factoryChangeOverclockS17";
constexpr auto kSetMinerConfPage = "/cgi-bin/set_miner_conf.cgi";
constexpr auto kGenerateProfilesPage = "/cgi-bin/set_generate_profiles.cgi";

// Body member <- member of the command's "data".
constexpr std::array<std::pair<const char*, const char*>, 8> kCustomProfileMembers{{
    {"x-custom-profile-freq-min", "min_freq"},
    {"x-custom-profile-freq-max", "max_freq"},
    {"x-custom-profile-freq-step", "freq_step"},
    {"x-custom-profile-volt-max", "max_volt"},
    {"x-custom-profile-volt-step", "volt_step"},
    {"x-custom-profile-rounds-max", "max_rounds"},
    {"x-custom-profile-hashrate-ideal-trust", "ideal_hashrate"},
    {"x-custom-profile-chip-stable-trust", "chip_stable"},
}};

common::Result<Json> dataObject(const Json& config) {
    const auto data = config.is_object() ? config.find("data") : config.end();
    if (!config.is_object() || data == config.end() || !data->is_object()) {
        return common::fail("the data field is missing");
    }
    return *data;
}

common::Result<std::string> commandOf(const Json& config) {
    const auto command = config.is_object() ? config.find("command") : config.end();
    if (!config.is_object() || command == config.end() || !command->is_string()) {
        return common::fail("the command field is missing");
    }
    return command->get<std::string>();
}

common::Result<Json> setProfileBody(const Json& config) {
    auto data = dataObject(config);
    if (!data) {
        return std::unexpected(data.error());
    }
    auto name = requiredText(*data, "profile_name", kChangeOverclock, "data.profile_name");
    if (!name) {
        return std::unexpected(name.error());
    }
    return Json{{"version", "4"}, {"x-autotune-profile", *name}};
}

// The command carries no minimum voltage; "min_volt" is taken when a cloud sends it, otherwise
// the maximum voltage, so the tuner never goes below a voltage the user has allowed.
common::Result<Json> newProfileBody(const Json& config) {
    auto data = dataObject(config);
    if (!data) {
        return std::unexpected(data.error());
    }
    Json body{{"version", "4"}};
    for (const auto& [member, source] : kCustomProfileMembers) {
        auto value = requiredText(*data, source, kChangeOverclock, std::string("data.") + source);
        if (!value) {
            return std::unexpected(value.error());
        }
        body[member] = *value;
    }
    const auto minVolt = data->find("min_volt");
    body["x-custom-profile-volt-min"] = minVolt != data->end() && minVolt->is_string()
                                            ? *minVolt
                                            : body["x-custom-profile-volt-max"];
    return body;
}

interfaces::Task<std::string> postJson(Cgminer& miner, std::string path, const Json& body) {
    auto raw = rawBody(compactJson(body));
    auto answer = co_await miner.sendFactoryWriteCommand(std::move(path), "POST", std::move(raw));
    co_return answer;
}

// The older models' script takes values of the miner's own configuration, one per line.
common::Result<std::string> customConfLines(const Json& conf, const std::string& command) {
    std::vector<const char*> members;
    if (command == "enable_autotune_on") {
        members = {"bitmain-autotune-profile", "user-profile-min-freq", "user-profile-max-freq",
                   "user-profile-min-volt",    "user-profile-max-volt", "user-profile-volt-step",
                   "user-profile-max-rounds"};
    } else if (command == "enable_autotune_off") {
        members = {"bitmain-autotune-profile"};
    } else if (command == "ignore_minimum_voltage_limit") {
        members = {"tuner-ignore-min-volt-limit"};
    } else {
        return common::fail(std::string(kChangeOverclockS17));
    }
    std::string body;
    for (const auto* member : members) {
        auto value = requiredText(conf, member, kChangeOverclockS17,
                                  std::string("miner configuration ") + member);
        if (!value) {
            return std::unexpected(value.error());
        }
        body += *value + "\n";
    }
    return body;
}

}  // namespace

interfaces::Task<std::string> factoryGetProfileOverclocking(Cgminer& miner) {
    auto answer = co_await miner.sendFactoryWriteCommand(
        "/cgi-bin/get_profiles_and_validated_config.cgi", "GET", Json());
    if (!answer) {
        co_return common::fail("factoryGetProfileOverclocking error on sendFactoryWriteCommand" +
                               answer.error().message);
    }
    auto page = parseWebObject(*answer);
    if (!page) {
        co_return common::fail("factoryGetProfileOverclocking error on Unmarshal" +
                               page.error().message);
    }
    const auto data = page->find("data");
    if (data == page->end() || !data->is_array() || data->empty() || !data->front().is_object()) {
        co_return common::fail("factoryGetProfileOverclocking error on Unmarshal");
    }
    const auto profiles = data->front().find("profiles");
    if (profiles == data->front().end() || !profiles->is_array()) {
        co_return common::fail("factoryGetProfileOverclocking error on profiles");
    }
    Json kept = nullptr;  // "profile_data" is null when the miner lists no profile
    for (const auto& profile : *profiles) {
        if (!profile.is_object()) {
            co_return common::fail("error: profile is not an object");
        }
        const auto name = profile.find("profile_name");
        if (name == profile.end() || !name->is_string()) {
            co_return common::fail("error: 'profile_name' not found or not a string");
        }
        const auto text = profile.find("profile_str");
        if (text == profile.end() || !text->is_string()) {
            co_return common::fail("error: 'profile_str' not found or not a string");
        }
        kept.push_back({{"profile_name", *name}, {"profile_str", *text}});
    }
    const Json status{{"antminer", {{"profile_data", std::move(kept)}}}};
    co_return compactJson(status);
}

interfaces::StatusTask factoryChangeOverclock(Cgminer& miner, interfaces::ControlRequest request) {
    auto command = commandOf(request.Config);
    if (!command) {
        co_return std::unexpected(command.error());
    }
    if (*command == "set_profile") {
        auto body = setProfileBody(request.Config);
        if (!body) {
            co_return std::unexpected(body.error());
        }
        auto answer = co_await postJson(miner, kSetMinerConfPage, *body);
        if (!answer) {
            co_return common::fail(std::string(kChangeOverclock));
        }
        co_return common::ok();
    }
    if (*command == "set_new_profile" || *command == "stop_profile_generation") {
        auto body = *command == "set_new_profile"
                        ? newProfileBody(request.Config)
                        : common::Result<Json>(Json{{"data", "0"}, {"version", "4"}});
        if (!body) {
            co_return std::unexpected(body.error());
        }
        const auto* path =
            *command == "set_new_profile" ? kSetMinerConfPage : kGenerateProfilesPage;
        auto answer = co_await postJson(miner, path, *body);
        if (!answer) {
            logger::error().print("factoryChangeOverclock error", answer.error());
            co_return std::unexpected(answer.error());
        }
        co_return common::ok();
    }
    if (*command == "generated_profiles") {
        const Json body{{"data", "1"}, {"version", "4"}};
        auto answer = co_await postJson(miner, kGenerateProfilesPage, body);
        if (!answer) {
            logger::error().print(answer.error());
            co_return std::unexpected(answer.error());
        }
        co_return common::ok();
    }
    if (*command == "delete_autotune_results") {
        auto empty = Json::object();
        auto answer = co_await miner.sendFactoryWriteCommand("/cgi-bin/delete_autotune_results.cgi",
                                                             "POST", std::move(empty));
        if (!answer) {
            logger::error().print("factoryChangeOverclock error ", answer.error());
            co_return std::unexpected(answer.error());
        }
        co_return common::ok();
    }
    co_return common::fail(std::string(kChangeOverclock));
}

interfaces::StatusTask factoryChangeOverclockS17(Cgminer& miner,
                                                 interfaces::ControlRequest request) {
    auto command = commandOf(request.Config);
    if (!command) {
        co_return std::unexpected(command.error());
    }
    auto answer =
        co_await miner.sendFactoryWriteCommand("/cgi-bin/get_miner_conf.cgi", "GET", Json());
    if (!answer) {
        co_return std::unexpected(answer.error());
    }
    auto conf = parseWebObject(*answer);
    if (!conf) {
        co_return std::unexpected(conf.error());
    }
    auto lines = customConfLines(*conf, *command);
    if (!lines) {
        co_return std::unexpected(lines.error());
    }
    auto raw = rawBody(std::move(*lines));
    auto posted = co_await miner.sendFactoryWriteCommand("/cgi-bin/set_miner_conf_custom.cgi",
                                                         "POST", std::move(raw));
    if (!posted) {
        co_return common::fail(std::string(kChangeOverclockS17));
    }
    co_return common::ok();
}

}  // namespace cgminer
