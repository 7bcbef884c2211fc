#include "cmd/inspect_command.h"

#include <chrono>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "cmd/scan_command.h"
#include "device/construction.h"
#include "platform/build_config.h"
#include "platform/build_settings.h"

namespace cmd {
namespace {

struct InspectLine {
    std::string address;
    std::string user = "root";
    std::optional<std::string> password;
    bool pretty = false;
    platform::BuildSettings settings;
};

// One line of `input` (without its line ending) for a secret given as "-", so that it never
// stands in the process's command line, which every user of the computer can read.
common::Result<std::string> secretFromInput(std::istream& input, const char* option) {
    std::string secret;
    if (!std::getline(input, secret)) {
        return common::fail(std::string(option) + " - needs the value on standard input");
    }
    if (secret.ends_with('\r')) {
        secret.pop_back();
    }
    return secret;
}

common::Result<InspectLine> parseInspectLine(const std::vector<std::string>& args,
                                             const Getenv& getenv, std::istream& input) {
    InspectLine line;
    line.settings = platform::compiledSettings();
    platform::applyEnvironment(line.settings, getenv);
    if (const char* password = getenv(kMinerPasswordVariable); password != nullptr && *password) {
        line.password = password;
    }
    for (std::size_t i = 0; i < args.size();) {
        const auto& arg = args[i];
        if (arg == "--pretty") {
            line.pretty = true;
            ++i;
        } else if (arg == "--user" || arg == "--password") {
            if (i + 1 >= args.size()) {
                return common::fail(arg + " needs a value");
            }
            (arg == "--user" ? line.user : line.password.emplace()) = args[i + 1];
            i += 2;
        } else if (arg.starts_with("--user=")) {
            line.user = arg.substr(7);
            ++i;
        } else if (arg.starts_with("--password=")) {
            line.password = arg.substr(11);
            ++i;
        } else if (!arg.starts_with("--")) {
            if (!line.address.empty()) {
                return common::fail("inspect takes one ADDRESS");
            }
            line.address = arg;
            ++i;
        } else if (auto taken = platform::takeSettingOption(line.settings, args, i); !taken) {
            return std::unexpected(taken.error());
        }
    }
    if (line.address.empty()) {
        return common::fail("inspect needs an ADDRESS");
    }
    if (line.password == "-" && line.settings.probePassword == "-") {
        return common::fail(
            "only one of --password and --probe-password can be read from "
            "standard input");
    }
    if (line.password == "-") {
        auto read = secretFromInput(input, "--password");
        if (!read) {
            return std::unexpected(read.error());
        }
        line.password = std::move(*read);
    }
    if (line.settings.probePassword == "-") {
        auto read = secretFromInput(input, "--probe-password");
        if (!read) {
            return std::unexpected(read.error());
        }
        line.settings.probePassword = std::move(*read);
    }
    return line;
}

}  // namespace

int runInspect(const std::vector<std::string>& args, const Getenv& getenv, std::ostream& results,
               std::ostream& progress, std::istream& input) {
    const auto line = parseInspectLine(args, getenv, input);
    if (!line) {
        progress << line.error().message
                 << "\nusage: vetrahub inspect ADDRESS [--user U] [--password P|-] [--pretty]\n"
                    "(the password also from "
                 << kMinerPasswordVariable << "; \"-\" reads it from standard input)\n";
        return 2;
    }
    asio::thread_pool blocking(1);
    const device::Environment environment{.probePassword = line->settings.probePassword,
                                          .workerVersion = platform::build::kVersion,
                                          .blocking = &blocking};
    // As the local web service adds a miner.
    const device::ConfigDevice config{.TimeoutRequest = std::chrono::seconds(300),
                                      .TimeoutCacheLog = std::chrono::seconds(300),
                                      .WhatsminerDownloadLog = true,
                                      .LoadingARP = true};
    const auto password = line->password.value_or(line->settings.probePassword);
    const auto payload = runToEnd([&]() -> asio::awaitable<common::Result<std::string>> {
        auto device = co_await device::buildDevice(environment, line->address, line->user, password,
                                                   0, config);
        if (!device) {
            co_return std::unexpected(device.error());
        }
        co_return co_await (*device)->GetPayload();
    }());
    if (!payload) {
        progress << payload.error().message << '\n';
        return 1;
    }
    if (line->pretty) {
        results << nlohmann::ordered_json::parse(*payload).dump(2) << '\n';
    } else {
        results << *payload << '\n';
    }
    return 0;
}

int runInspectCommand(const std::vector<std::string>& args, const Getenv& getenv) {
    ResultsOnStdout stdoutForResults;
    std::ostringstream results;
    const int status = runInspect(args, getenv, results, std::cerr);
    stdoutForResults.write(results.str());
    return status;
}

}  // namespace cmd
