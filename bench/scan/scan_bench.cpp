// Scans a /16 of loopback with simulated miners inside and compares the scanner with a raw
// non-blocking connect loop over the same addresses, measured in the same run.
//
//   bench_scan [--block 127.88.0.0/16] [--miners 64] [--rounds 5]
//
// Prints addresses per second of both, the scanner's time as a multiple of the floor's, and
// whether every miner was found. Exits 1 when a miner was missed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "raw_connect_loop.h"
#include "scanner/descriptor_limit.h"
#include "scanner/ip_range.h"
#include "scanner/port_scan.h"

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr double kTargetRatio = 1.3;

struct Settings {
    std::string block = "127.88.0.0/16";
    int miners = 64;
    int rounds = 5;
    std::string only;  // "scanner" or "floor": time one side alone (for profiling)
};

Settings parseArguments(int argc, char** argv) {
    Settings settings;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--block") {
            settings.block = argv[i + 1];
        } else if (name == "--miners") {
            settings.miners = std::stoi(argv[i + 1]);
        } else if (name == "--only") {
            settings.only = argv[i + 1];
        } else if (name == "--rounds") {
            settings.rounds = std::stoi(argv[i + 1]);
        } else {
            std::cerr << "unknown option " << name << "\n";
            std::exit(2);
        }
    }
    return settings;
}

// A miner's API port: it only has to complete handshakes, which the kernel does for it; the
// queued connections are taken after each round.
class MinerPort {
  public:
    explicit MinerPort(std::uint32_t address) : address_(address) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(scanner::kMinerAPIPort);
        local.sin_addr.s_addr = htonl(address);
        if (bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
            listen(fd_, 1024) != 0) {
            std::cerr << "cannot listen on " << scanner::formatIPv4(address)
                      << ":4028: " << std::strerror(errno) << "\n";
            std::exit(2);
        }
    }
    MinerPort(MinerPort&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)), address_(other.address_) {}
    ~MinerPort() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }

    std::uint32_t address() const { return address_; }
    int takeConnections() {
        int count = 0;
        for (int peer; (peer = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ++count) {
            close(peer);
        }
        return count;
    }

  private:
    int fd_ = -1;
    std::uint32_t address_;
};

// CPU time of the process (user and system): on a shared machine it varies far less than the
// wall clock, and both sides run on this one thread.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Run {
    double seconds = 0;
    double cpu = 0;
    std::set<std::uint32_t> found;
};

Run timeScanner(const std::string& block) {
    asio::io_context io;
    scanner::NetDialer dialer;
    const auto startedCpu = cpuSeconds();
    const auto started = Clock::now();
    auto result =
        asio::co_spawn(io, scanner::ScanNetwork({{"CIDR", block}}, dialer), asio::use_future);
    io.run();
    Run run{Seconds(Clock::now() - started).count(), cpuSeconds() - startedCpu, {}};
    for (const auto& text : result.get()) {
        run.found.insert(*scanner::parseIPv4(text));
    }
    return run;
}

Run timeFloor(const std::vector<std::uint32_t>& addresses, std::size_t maxInFlight) {
    const auto startedCpu = cpuSeconds();
    const auto started = Clock::now();
    const auto found = bench::rawConnectLoop(addresses, scanner::kMinerAPIPort, maxInFlight);
    return {Seconds(Clock::now() - started).count(),
            cpuSeconds() - startedCpu,
            {found.begin(), found.end()}};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const auto settings = parseArguments(argc, argv);
    const auto texts = scanner::cdirgetter(settings.block);
    if (!texts) {
        std::cerr << texts.error().message << "\n";
        return 2;
    }
    std::vector<std::uint32_t> addresses;
    for (const auto& text : *texts) {
        addresses.push_back(*scanner::parseIPv4(text));
    }
    const auto maxInFlight = scanner::probeLimitFor(scanner::raiseDescriptorLimit());

    // Miners spread through the block, none at its first or last address.
    std::vector<MinerPort> miners;
    std::set<std::uint32_t> minerAddresses;
    const auto stride = addresses.size() / (settings.miners + 1);
    for (int i = 1; i <= settings.miners; ++i) {
        const auto address = addresses[i * stride + (i * 37) % stride];
        miners.emplace_back(address);
        minerAddresses.insert(address);
    }

    std::printf("scan of %s: %zu addresses, %zu miners, %zu connects in flight, %d rounds\n",
                settings.block.c_str(), addresses.size(), miners.size(), maxInFlight,
                settings.rounds);
    std::vector<double> scannerTimes, floorTimes, ratios, scannerCpu, floorCpu, cpuRatios;
    bool everyMinerFound = true;
    auto check = [&](const char* who, const Run& run) {
        int offered = 0;
        for (auto& miner : miners) {
            offered += miner.takeConnections();
        }
        if (run.found != minerAddresses || offered != static_cast<int>(miners.size())) {
            std::printf("  %s found %zu of %zu miners (%d connections offered)\n", who,
                        run.found.size(), miners.size(), offered);
            everyMinerFound = false;
        }
    };
    if (!settings.only.empty()) {
        for (int round = 0; round < settings.rounds; ++round) {
            const auto run = settings.only == "floor" ? timeFloor(addresses, maxInFlight)
                                                      : timeScanner(settings.block);
            check(settings.only.c_str(), run);
            std::printf("  %s: %.3f s wall, %.3f s cpu\n", settings.only.c_str(), run.seconds,
                        run.cpu);
        }
        return everyMinerFound ? 0 : 1;
    }
    // One unmeasured round of each warms the kernel's socket caches.
    check("warm-up floor", timeFloor(addresses, maxInFlight));
    check("warm-up scanner", timeScanner(settings.block));
    for (int round = 0; round < settings.rounds; ++round) {
        Run floor, scan;
        // Alternating the order keeps drift on a shared machine from favouring either side.
        if (round % 2 == 0) {
            floor = timeFloor(addresses, maxInFlight);
            check("floor", floor);
            scan = timeScanner(settings.block);
            check("scanner", scan);
        } else {
            scan = timeScanner(settings.block);
            check("scanner", scan);
            floor = timeFloor(addresses, maxInFlight);
            check("floor", floor);
        }
        floorTimes.push_back(floor.seconds);
        scannerTimes.push_back(scan.seconds);
        ratios.push_back(scan.seconds / floor.seconds);
        floorCpu.push_back(floor.cpu);
        scannerCpu.push_back(scan.cpu);
        cpuRatios.push_back(scan.cpu / floor.cpu);
        std::printf(
            "  round %d: wall floor %.3f s, scanner %.3f s, ratio %.2f | "
            "cpu floor %.3f s, scanner %.3f s, ratio %.2f\n",
            round + 1, floor.seconds, scan.seconds, ratios.back(), floor.cpu, scan.cpu,
            cpuRatios.back());
    }

    const double floorRate = addresses.size() / median(floorTimes);
    const double scannerRate = addresses.size() / median(scannerTimes);
    const double ratio = median(ratios);
    const double cpuRatio = median(cpuRatios);
    std::printf("floor:   %.0f addresses/s wall, %.0f per CPU second (medians)\n", floorRate,
                addresses.size() / median(floorCpu));
    std::printf("scanner: %.0f addresses/s wall, %.0f per CPU second (medians)\n", scannerRate,
                addresses.size() / median(scannerCpu));
    std::printf("ratio scanner/floor: wall %.2fx, cpu %.2fx (target %.1fx: %s)\n", ratio, cpuRatio,
                kTargetRatio, std::max(ratio, cpuRatio) <= kTargetRatio ? "met" : "missed");
    // Load from other processes only ever adds time, so the best rounds show the least noise.
    auto best = [](const std::vector<double>& values) {
        return *std::min_element(values.begin(), values.end());
    };
    std::printf("ratio of the best rounds: wall %.2fx, cpu %.2fx\n",
                best(scannerTimes) / best(floorTimes), best(scannerCpu) / best(floorCpu));
    std::printf("every miner found: %s\n", everyMinerFound ? "yes" : "NO");
    return everyMinerFound ? 0 : 1;
}
