// What one stock collection costs the driver core: a record read through a collection scope the
// way the device layer reads it, every reading of one collection, one collection after another.
// By default without sockets: the record's two transports answer a real S19 Pro's recorded
// replies from memory (the miner API's as their texts, joined as the firmware joins them,
// decoded as the miner API's replies are). With --miner, the record's own
// transports against a live miner at that address (the API on 4028, the web pages on 80; run
// it in a network namespace of its own beside a simulated miner, see run.mjs).
//
//   bench_driver [--collections 20000] [--traced 500] [--fixtures DIR] [--miner ADDRESS]
//                [--web curl|beast]
//
// With --web (and --miner), only the collection's three Digest pages, through the agent's curl
// transport or a small Beast keep-alive client (web_pages.h), to measure one against the other.
//
// Prints per collection: the process CPU time, the heap allocations, and the system calls
// (counted by a tracer in a copy of the run, `--traced` collections long) with the commonest by
// name. The replies are the recordings in DIR (default: the shared fixtures beside the
// repository); the logs are short texts. The logger has no writer here, so its lines are
// formatted but not written.

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "counting.h"
#include "device/cgminer/cgminer.h"
#include "web_pages.h"

namespace {

double cpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "bench_driver: cannot read " << path << "\n";
        std::exit(2);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every reading the device layer makes in one collection.
asio::awaitable<int> collectOnce(interfaces::Miner& miner) {
    int failed = 0;
    const auto count = [&](const auto& result) { failed += result ? 0 : 1; };
    count(co_await miner.GetFirmwareVersion());
    count(co_await miner.GetChains());
    count(co_await miner.GetDeviceType());
    count(co_await miner.GetMacAddress());
    count(co_await miner.GetUptime());
    count(co_await miner.Pools());
    count(co_await miner.GetChips());
    count(co_await miner.GetChipsTemp());
    count(co_await miner.GetLedInfo());
    count(co_await miner.GetCooling());
    count(co_await miner.GetNetworkStats());
    count(co_await miner.GetKernelLog());
    count(co_await miner.GetSystemLog());
    count(co_await miner.GetErrorCodes());
    count(co_await miner.GetFans());
    count(co_await miner.GetPSUInfo());
    count(co_await miner.GetCMGStatus());
    co_return failed;
}

constexpr int kReadings = 17;

struct Options {
    int collections = 20000;
    int traced = 500;
    std::filesystem::path fixtures = VETRA_SHARED_FIXTURES;
    std::string miner;  // empty: recorded replies from memory
    // Only the web pages, through this transport ("curl" or "beast"); empty: whole collections.
    std::string web;
};

struct Run {
    double cpuMs = 0;
    std::uint64_t allocations = 0;
    int failed = 0;
};

// `collections` collections after a few to settle the caches; `marked` marks the measured
// stretch for the system-call tracer.
Run collect(const Options& options, int collections, bool marked) {
    const auto antminer = options.fixtures / "antminer";
    // The miner API ends its replies with a NUL byte; the firmware takes the three joined.
    const auto stats = readFile(antminer / "s19pro_49.0.1.3_stats.json");
    const auto version = readFile(antminer / "s19pro_49.0.1.3_version.json");
    const auto pools = readFile(antminer / "s19pro_49.0.1.3_pools.json");
    const std::map<std::string, std::string> replies = {
        {"stats", stats + '\0'},
        {"version", version + '\0'},
        {"pools", pools + '\0'},
        {"stats+version+pools", R"({"stats":[)" + stats + R"(],"version":[)" + version +
                                    R"(],"pools":[)" + pools + R"(],"id":1})" + '\0'},
    };
    const std::map<std::string, std::string> pages = {
        {"/cgi-bin/get_network_info.cgi",
         readFile(antminer / "ks5pro_2024-08-28_get_network_info.json")},
        {"/cgi-bin/get_kernel_log.cgi", std::string(2000, 'k')},
        {"/cgi-bin/get_system_log.cgi", std::string(2000, 's')},
    };

    asio::io_context context;
    const bool live = !options.miner.empty();
    auto record =
        cgminer::newRecord(context.get_executor(), live ? options.miner : "127.0.0.1", 4028, "root",
                           "root", std::chrono::seconds(1), std::chrono::seconds(1));
    if (!live) {
        record->sendApiCommand = [&](std::string command,
                                     cgminer::Json) -> interfaces::Task<std::string> {
            co_return replies.at(command);
        };
        record->sendFactoryWriteCommand = [&](std::string path, std::string,
                                              cgminer::Json) -> interfaces::Task<std::string> {
            co_return pages.at(path);
        };
    }

    Run run;
    const auto transport =
        options.web == "beast" ? bench::WebTransport::Beast : bench::WebTransport::Curl;
    const auto some = [&](int count) -> asio::awaitable<int> {
        if (!options.web.empty()) {
            auto host = options.miner;
            co_return co_await bench::fetchPages(transport, std::move(host), count);
        }
        int failed = 0;
        for (int i = 0; i < count; ++i) {
            auto scope = record->collectionScope();
            failed += co_await collectOnce(*scope);
        }
        co_return failed;
    };
    asio::co_spawn(
        context,
        [&]() -> asio::awaitable<void> {
            co_await some(std::min(200, collections));
            if (marked) {
                bench::beginCountedSystemCalls();
            }
            const double start = cpuMs();
            const auto allocated = bench::allocationsSoFar();
            run.failed += co_await some(collections);
            run.allocations = bench::allocationsSoFar() - allocated;
            run.cpuMs = cpuMs() - start;
            if (marked) {
                bench::endCountedSystemCalls();
            }
        },
        asio::detached);
    context.run();
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--collections") {
            options.collections = std::stoi(argv[i + 1]);
        } else if (flag == "--traced") {
            options.traced = std::stoi(argv[i + 1]);
        } else if (flag == "--fixtures") {
            options.fixtures = argv[i + 1];
        } else if (flag == "--miner") {
            options.miner = argv[i + 1];
        } else if (flag == "--web") {
            options.web = argv[i + 1];
        }
    }
    if (!options.web.empty() &&
        (options.miner.empty() || (options.web != "curl" && options.web != "beast"))) {
        std::cerr << "bench_driver: --web curl|beast needs --miner ADDRESS\n";
        return 2;
    }
    // The traced copy first, in a child process, before this one starts any loop.
    const auto calls = bench::countSystemCalls([&] { collect(options, options.traced, true); });
    const auto run = collect(options, options.collections, false);

    const double n = options.collections;
    const double perCollectionUs = run.cpuMs * 1e3 / n;
    std::cout << "transports                     "
              << (options.miner.empty() ? "recorded replies" : "miner " + options.miner)
              << (options.web.empty() ? "" : ", its three web pages alone through " + options.web)
              << "\n"
              << "collections                    " << options.collections << "\n"
              << "cpuMicrosecondsPerCollection   " << perCollectionUs << "\n"
              << "cpuMicrosecondsPerReading      " << perCollectionUs / kReadings << "\n"
              << "allocationsPerCollection       " << static_cast<double>(run.allocations) / n
              << "\n"
              << "failedReadingsPerCollection    " << static_cast<double>(run.failed) / n << "\n";
    if (!calls.failure.empty()) {
        std::cout << "systemCallsPerCollection       not counted: " << calls.failure << "\n";
        return 0;
    }
    std::cout << "systemCallsPerCollection       "
              << static_cast<double>(calls.total) / options.traced << "\n";
    std::vector<std::pair<std::uint64_t, std::string>> commonest;
    for (const auto& [name, count] : calls.byName) {
        commonest.emplace_back(count, name);
    }
    std::sort(commonest.rbegin(), commonest.rend());
    for (std::size_t i = 0; i < std::min<std::size_t>(commonest.size(), 10); ++i) {
        std::cout << "  " << commonest[i].second << " "
                  << static_cast<double>(commonest[i].first) / options.traced << "\n";
    }
    return 0;
}
