#include "cmd/scan_command.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "device/construction.h"
#include "logger/line_safety.h"
#include "platform/build_config.h"
#include "platform/build_settings.h"
#include "scanner/dialer.h"
#include "scanner/port_scan.h"

namespace cmd {
namespace {

// Identifications in flight at once: each holds a few connections to its miner.
constexpr std::size_t kIdentifyInFlight = 32;

constexpr char kScanUsage[] =
    "usage: vetrahub scan TARGET... [--probe-password P] [--probe-deadline S] [options]\n"
    "  TARGET is an address (10.0.0.5), a range (10.0.0.10-10.0.0.20) or a block\n"
    "  (192.168.1.0/24). One line per miner found goes to standard output:\n"
    "  address, model, MAC address and firmware version, separated by tabs.\n"
    "  --probe-password P   the password tried on each miner (VETRA_PROBE_PASSWORD)\n"
    "  --probe-deadline S   seconds one address may take to identify (default 20)\n"
    "  Exit status: 0, or 2 for a command line that cannot work.\n";

struct ScanLine {
    bool help = false;
    std::vector<std::string> targets;
    platform::BuildSettings settings;
    std::chrono::nanoseconds identifyDeadline = device::kIdentifyDeadline;
};

common::Result<std::chrono::nanoseconds> parseSeconds(const std::string& text) {
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || !(seconds > 0) ||
        seconds > 86400) {
        return common::fail("--probe-deadline needs a number of seconds above 0, not \"" +
                            logger::escapeControls(text) + "\"");
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(seconds));
}

common::Result<ScanLine> parseScanLine(const std::vector<std::string>& args, const Getenv& getenv) {
    ScanLine line;
    line.settings = platform::compiledSettings();
    platform::applyEnvironment(line.settings, getenv);
    for (std::size_t i = 0; i < args.size();) {
        if (args[i] == "--help" || args[i] == "-h") {
            line.help = true;
            return line;
        }
        if (!args[i].starts_with("--")) {
            const auto target = scanTarget(args[i]);
            if (auto problem = scanner::itemProblem(target)) {
                return common::fail(logger::escapeControls(*problem));
            }
            line.targets.push_back(args[i++]);
            continue;
        }
        if (args[i] == "--probe-deadline") {
            if (i + 1 >= args.size()) {
                return common::fail("--probe-deadline needs a value");
            }
            auto deadline = parseSeconds(args[i + 1]);
            if (!deadline) {
                return std::unexpected(deadline.error());
            }
            line.identifyDeadline = *deadline;
            i += 2;
            continue;
        }
        if (auto taken = platform::takeSettingOption(line.settings, args, i); !taken) {
            return std::unexpected(taken.error());
        }
    }
    if (line.targets.empty()) {
        return common::fail("scan needs at least one TARGET (address, first-last or a.b.c.d/n)");
    }
    return line;
}

// CPU seconds this process has used so far (user, system).
std::pair<double, double> cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

}  // namespace

scanner::IPRangeFormat scanTarget(std::string_view text) {
    if (text.find('/') != std::string_view::npos) {
        return {"CIDR", std::string(text)};
    }
    if (text.find('-') != std::string_view::npos) {
        return {"range", std::string(text)};
    }
    return {"ip", std::string(text)};
}

int runScan(const std::vector<std::string>& args, const Getenv& getenv, std::ostream& results,
            std::ostream& progress) {
    const auto line = parseScanLine(args, getenv);
    if (!line) {
        progress << line.error().message << '\n' << kScanUsage;
        return 2;
    }
    if (line->help) {
        results << kScanUsage;
        return 0;
    }
    const auto started = std::chrono::steady_clock::now();
    std::vector<scanner::IPRangeFormat> items;
    for (const auto& target : line->targets) {
        items.push_back(scanTarget(target));
    }
    asio::thread_pool blocking(1);
    device::Environment environment{.probePassword = line->settings.probePassword,
                                    .workerVersion = platform::build::kVersion,
                                    .identifyDeadline = line->identifyDeadline,
                                    .blocking = &blocking};
    scanner::NetDialer dialer;
    auto responders = runToEnd([&]() -> asio::awaitable<std::vector<std::string>> {
        progress << "scanning port " << scanner::kMinerAPIPort << "...\n";
        co_return co_await scanner::ScanNetwork(items, dialer);
    }());
    progress << responders.size() << " address(es) answered; identifying\n";
    device::IdentifyOptions options{.inFlight = kIdentifyInFlight, .withFirmware = true};
    options.onIdentified = [&](std::size_t finished, const std::string& address) {
        progress << "identified " << finished << "/" << responders.size() << ": "
                 << logger::escapeControls(address) << '\n';
    };
    const auto identities =
        runToEnd(device::identifyAll(environment, responders, std::move(options)));
    std::size_t miners = 0;
    for (std::size_t i = 0; i < responders.size(); ++i) {
        const auto& address = responders[i];
        const auto& identity = identities[i];
        if (identity.info.model.empty()) {
            const auto why = identity.info.error ? identity.info.error->message : "";
            progress << logger::escapeControls(address)
                     << ": not identified: " << logger::escapeControls(logger::maskSecrets(why))
                     << '\n';
            continue;
        }
        ++miners;
        // Every field comes from the miner: escaped, a line stays one line of four fields.
        results << logger::escapeControls(address) << '\t'
                << logger::escapeControls(identity.info.model) << '\t'
                << logger::escapeControls(identity.info.mac) << '\t'
                << logger::escapeControls(identity.firmware) << '\n';
    }
    progress << miners << " miner(s) found\n";
    // What the scan cost, for benchmarks and for an operator sizing a farm's machine.
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;
    const auto [user, system] = cpuSeconds();
    char cost[128];
    std::snprintf(cost, sizeof cost, "scan: %.3f s wall, %.3f s CPU (user %.3f, system %.3f)\n",
                  wall.count(), user + system, user, system);
    progress << cost;
    return 0;
}

int runScanCommand(const std::vector<std::string>& args, const Getenv& getenv) {
    ResultsOnStdout stdoutForResults;
    std::ostringstream results;
    const int status = runScan(args, getenv, results, std::cerr);
    stdoutForResults.write(results.str());
    return status;
}

ResultsOnStdout::ResultsOnStdout() {
    std::cout.flush();
    std::fflush(stdout);
    savedStdout_ = ::dup(STDOUT_FILENO);
    // The subsystems' standard-output traces are the agent's, not the command's.
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere >= 0) {
        ::dup2(nowhere, STDOUT_FILENO);
        ::close(nowhere);
    }
}

ResultsOnStdout::~ResultsOnStdout() {
    std::cout.flush();
    std::fflush(stdout);
    if (savedStdout_ >= 0) {
        ::dup2(savedStdout_, STDOUT_FILENO);
        ::close(savedStdout_);
    }
}

void ResultsOnStdout::write(std::string_view text) {
    const int fd = savedStdout_ >= 0 ? savedStdout_ : STDOUT_FILENO;
    while (!text.empty()) {
        const auto written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace cmd
