#include "cmd/inspect_command.h"

#include <chrono>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "cmd/scan_command.h"
#include "device/construction.h"
#include "logger/line_safety.h"
#include "platform/build_config.h"
#include "platform/build_settings.h"
#include "scanner/ipv4.h"

namespace cmd {
namespace {

constexpr char kInspectUsage[] =
    "usage: vetrahub inspect ADDRESS [--user U] [--password P|-] [--pretty] [options]\n"
    "  Prints the state the agent would report for the miner at ADDRESS (an IPv4\n"
    "  address) as JSON on standard output.\n"
    "  --user U       the miner's login (default root)\n"
    "  --password P   its password (default: VETRA_MINER_PASSWORD, else the probe\n"
    "                 password); \"-\" reads it from standard input, where no other\n"
    "                 user of the computer can read it\n"
    "  --pretty       indented JSON\n"
    "  Exit status: 0; 1 when no miner is identified at ADDRESS; 2 for a command line\n"
    "  that cannot work; 3 when the miner does not accept the password.\n";

struct InspectLine {
    bool help = false;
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
        if (arg == "--help" || arg == "-h") {
            line.help = true;
            return line;
        }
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
    if (!scanner::parseIPv4(line.address)) {
        return common::fail("\"" + logger::escapeControls(line.address) +
                            "\" is not an IPv4 address");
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
        progress << line.error().message << '\n' << kInspectUsage;
        return 2;
    }
    if (line->help) {
        results << kInspectUsage;
        return 0;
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
    bool refused = false;
    const auto payload = runToEnd([&]() -> asio::awaitable<common::Result<std::string>> {
        auto device = co_await device::buildDevice(environment, line->address, line->user, password,
                                                   0, config);
        if (!device) {
            co_return std::unexpected(device.error());
        }
        // A payload read with refused credentials is mostly fallbacks: say so instead.
        // (A stock miner answers a refused login with its 401 page: an error, not false.)
        const auto accepted = co_await (*device)->GetCheckPassword();
        if (!accepted || !*accepted) {
            refused = true;
            auto why = "the miner at " + line->address + " did not accept the password for user " +
                       line->user;
            if (!accepted) {
                why += ": " + accepted.error().message;
            }
            co_return common::fail(std::move(why));
        }
        co_return co_await (*device)->GetPayload();
    }());
    if (!payload) {
        progress << logger::escapeControls(payload.error().message) << '\n';
        return refused ? 3 : 1;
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
