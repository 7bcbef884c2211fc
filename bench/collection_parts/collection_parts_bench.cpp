// What the parts of one stock collection that are neither the miner's exchanges nor the cloud's
// cost the agent, each timed in its earlier form and its present one in the same process:
//
//   - a log line (the agent's template, into its rotating file): formatted by the general
//     replacement and written at once, against the prepared template and the batched writes;
//   - the telemetry payload of an S19j Pro's state: the ordered document built and dumped,
//     against the direct writer;
//   - the MAC look-up of one address in a 1,000-entry ARP table: the table read and rendered per
//     look-up, against the process's shared copy.
//
//   bench_collection_parts [--lines 40000] [--payloads 4000] [--lookups 4000]
//
// Prints CPU microseconds per operation (process CPU time, so the log's flushing thread counts).

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "device/miner_config.h"
#include "device/payload.h"
#include "logger/logger.h"
#include "scanner/arp_lookup.h"
#include "scanner/arp_source_linux.h"
#include "support/payload_document.h"

namespace {

double cpuMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
}

double perOperation(int count, const std::function<void(int)>& operation) {
    const auto start = cpuMicroseconds();
    for (int i = 0; i < count; ++i) {
        operation(i);
    }
    return (cpuMicroseconds() - start) / count;
}

void report(const char* what, double before, double after) {
    std::fprintf(stderr, "%-34s before %8.2f us   after %8.2f us   (%.1fx)\n", what, before, after,
                 before / after);
}

int argument(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) {
            return std::atoi(argv[i + 1]);
        }
    }
    return fallback;
}

// Standard output (the look-ups' traces) goes nowhere while the timing runs.
class QuietStdout {
  public:
    QuietStdout() : saved_(::dup(1)) {
        std::fflush(stdout);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
    }

  private:
    int saved_;
};

void benchLogLines(const std::filesystem::path& dir, int lines) {
    const auto here = std::source_location::current();
    const std::string message = "fanStr error 101 cgminer: stats: not implemented for this model";
    const logger::Formatter formatter{
        .TimestampFormat = "%Y-%m-%d %H:%M:%S",
        .LogFormat = "[%lvl%][%time%]: -  %msg% (%f%) (%method%) v1.7.1\n"};
    logger::RotatingFileWriter earlier(dir / "before.log", {});
    const double before = perOperation(lines, [&](int) {
        earlier.write(formatter.Format(
            {.level = logger::Level::Info,
             .time = std::chrono::system_clock::now(),
             .message = message,
             .file = here.file_name(),
             .line = here.line(),
             .function = here.function_name(),
             .fields = {{"app", std::string("vetra.hub")}, {"function", std::string("func")}}}));
    });
    const double after = [&] {
        QuietStdout quiet;  // InitLogger prints the file's path
        logger::InitLogger(logger::Level::Debug, "v1.7.1", dir);
        const double perLine = perOperation(
            lines, [&](int) { logger::Log.write(logger::Level::Info, here, message); });
        logger::Log.flush();
        return perLine;
    }();
    report("log line", before, after);
}

device::DeviceState stockState() {
    device::DeviceState state;
    state.ID = 104233;
    state.IP = "10.20.3.17";
    state.Mac = "02:42:ac:11:00:11";
    state.FirmwareVersion = "Mon Jan 24 11:23:10 CST 2022";
    state.WorkerVersion = "v1.7.1";
    state.Pools = std::vector<interfaces::Pool>(3, {.Accepted = 12345,
                                                    .AcceptedDiff = "1.23G",
                                                    .Priority = 0,
                                                    .Diff = "65.5K",
                                                    .Status = "Alive",
                                                    .StratumURL = "pool.example",
                                                    .URL = "stratum+tcp://pool.example:3333",
                                                    .User = "farm.w17"});
    state.Chains = std::vector<interfaces::Chain>(3, {.Index = 6,
                                                      .Rate = 35123.45F,
                                                      .Voltage = 13.5F,
                                                      .Freq = 525,
                                                      .Consumption = 1083.3F,
                                                      .HWErrors = 17,
                                                      .TempBoard = 61,
                                                      .TempChip = 76});
    state.Chips = interfaces::ChipTable(3, std::vector<std::int64_t>(126, 525));
    state.ChipsTemp = interfaces::ChipTable(3, std::vector<std::int64_t>(126, 74));
    state.ErrorCodes = std::vector<std::string>{};
    state.Fans = std::vector<std::int64_t>{5400, 5460, 5520, 5580};
    state.PSUInfo = {{"temp", {0}}, {"fan", 0}};
    state.NetworkConfig = interfaces::NetworkConfig{.Hostname = "Antminer",
                                                    .DHCP = true,
                                                    .Ipaddress = "10.20.3.17",
                                                    .Netmask = "255.255.252.0",
                                                    .Gateway = "10.20.0.1",
                                                    .DNSServers = "10.20.0.1"};
    state.MinerConfig = device::buildMinerConfig(*state.Pools);
    state.MinerConfig["ledOn"] = false;
    state.MinerConfig["liquidCooling"] = false;
    std::string log;
    while (log.size() < 4000) {
        log += "[   12.345678] bitmain: chain 6 asic 126 freq 525 \"ok\"\n";
    }
    state.KernelLog = device::logTail(log);
    state.SysLog = device::logTail(log);
    state.Uptime = "3d4h5m6s";
    return state;
}

bool benchPayload(int payloads) {
    const auto state = stockState();
    if (test_support::documentDump(state) != device::encodePayload(state).value_or("")) {
        std::fprintf(stderr, "payload: the two forms differ\n");
        return false;
    }
    std::size_t bytes = 0;
    const double before =
        perOperation(payloads, [&](int) { bytes += test_support::documentDump(state).size(); });
    const double after = perOperation(
        payloads, [&](int) { bytes += device::encodePayload(state).value_or("").size(); });
    report("payload (S19j Pro state)", before, after);
    return bytes > 0;
}

bool benchArpLookups(const std::filesystem::path& dir, int lookups) {
    const auto table = dir / "arp";
    {
        std::ofstream out(table);
        out << "IP address       HW type     Flags       HW address            Mask     Device\n";
        for (int i = 0; i < 1000; ++i) {
            char line[160];
            std::snprintf(line, sizeof line,
                          "10.20.%d.%d    0x1         0x2         02:42:ac:%02x:%02x:%02x     *"
                          "        eth0\n",
                          i / 250, i % 250 + 1, i / 250, i % 250, i % 7);
            out << line;
        }
    }
    ::setenv("VETRA_TEST_PROC_NET_ARP", table.c_str(), 1);
    auto address = [](int i) {
        return "10.20." + std::to_string(i % 1000 / 250) + "." + std::to_string(i % 250 + 1);
    };
    // The earlier query: the whole table read and rendered for each look-up.
    const scanner::ArpCommandFactory readEachTime =
        [&table](std::string_view text) -> common::Result<scanner::ArpCommand> {
        const auto number = scanner::parseIPv4(text);
        return scanner::ArpCommand([&table, number]() -> common::Result<std::string> {
            std::ifstream in(table);
            const std::string procText{std::istreambuf_iterator<char>(in), {}};
            return scanner::renderProcNetArp(procText, number);
        });
    };
    QuietStdout quiet;
    int found = 0;
    const double before = perOperation(lookups, [&](int i) {
        found += scanner::getMacAddress(address(i), readEachTime).has_value() ? 1 : 0;
    });
    const double after = perOperation(lookups, [&](int i) {
        auto mac = scanner::getMacAddressIfFresh(address(i), scanner::commandARPforSearchIP);
        if (!mac) {
            mac = scanner::getMacAddress(address(i), scanner::commandARPforSearchIP);
        }
        found += mac->has_value() ? 1 : 0;
    });
    report("MAC look-up (1,000-entry table)", before, after);
    return found == 2 * lookups;
}

}  // namespace

int main(int argc, char** argv) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("bench_collection_parts." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    benchLogLines(dir, argument(argc, argv, "--lines", 40000));
    const bool payloadOk = benchPayload(argument(argc, argv, "--payloads", 4000));
    const bool lookupsOk = benchArpLookups(dir, argument(argc, argv, "--lookups", 4000));
    logger::Log.setOutput(nullptr);
    std::filesystem::remove_all(dir);
    return payloadOk && lookupsOk ? 0 : 1;
}
