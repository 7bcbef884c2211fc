// What one stock collection costs the driver core, without the sockets: a record whose two
// transports answer a real S19 Pro's recorded replies from memory (the miner API's as their
// texts, joined as the firmware joins them, decoded as the miner API's replies are), read
// through a collection scope the way the device layer reads it: every reading of one
// collection, one collection after another.
//
//   bench_driver [--collections 20000] [--fixtures DIR]
//
// Prints the process CPU time per collection and per reading. The replies are the recordings in
// DIR (default: the shared fixtures beside the repository); the logs are short texts. The
// logger has no writer here, so its lines are formatted but not written.

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "device/cgminer/cgminer.h"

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

}  // namespace

int main(int argc, char** argv) {
    int collections = 20000;
    std::filesystem::path fixtures = VETRA_SHARED_FIXTURES;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--collections") {
            collections = std::stoi(argv[i + 1]);
        } else if (flag == "--fixtures") {
            fixtures = argv[i + 1];
        }
    }
    const auto antminer = fixtures / "antminer";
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
    auto record = cgminer::newRecord(context.get_executor(), "127.0.0.1", 4028, "root", "root",
                                     std::chrono::seconds(1), std::chrono::seconds(1));
    record->sendApiCommand = [&](std::string command,
                                 cgminer::Json) -> interfaces::Task<std::string> {
        co_return replies.at(command);
    };
    record->sendFactoryWriteCommand = [&](std::string path, std::string,
                                          cgminer::Json) -> interfaces::Task<std::string> {
        co_return pages.at(path);
    };

    int failed = 0;
    double spent = 0;
    asio::co_spawn(
        context,
        [&]() -> asio::awaitable<void> {
            // A few collections first, so that the allocator and the caches settle.
            for (int i = 0; i < 200; ++i) {
                auto scope = record->collectionScope();
                co_await collectOnce(*scope);
            }
            const double start = cpuMs();
            for (int i = 0; i < collections; ++i) {
                auto scope = record->collectionScope();
                failed += co_await collectOnce(*scope);
            }
            spent = cpuMs() - start;
        },
        asio::detached);
    context.run();

    const double perCollectionUs = spent * 1e3 / collections;
    std::cout << "collections              " << collections << "\n"
              << "cpuMicrosecondsPerCollection " << perCollectionUs << "\n"
              << "cpuMicrosecondsPerReading    " << perCollectionUs / kReadings << "\n"
              << "failedReadingsPerCollection  " << static_cast<double>(failed) / collections
              << "\n";
    return 0;
}
