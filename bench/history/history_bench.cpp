// What the miners' history costs at a farm's size: a full day for N miners (one point a minute)
// in memory, the write of one minute to the store, and the restore of the whole day by a new
// process.
//
//   bench_history [--miners 1000]
//
// Prints the rings' bytes, the process's resident memory grown by the day (RSS, so allocator
// overhead included), one minute's row, the write and the restore. Exits 1 when the day takes
// more than 25 MiB of memory.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "database/connector.h"
#include "history/history.h"
#include "history/minute_codec.h"
#include "server/history_recorder.h"

namespace {

constexpr double kBudgetMiB = 25;

double residentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) {
            return std::stod(line.substr(6)) / 1024;
        }
    }
    return 0;
}

history::Minute minuteOf(std::int64_t minute, int miners) {
    history::Minute out{.minute = minute, .miners = {}, .totals = {}};
    out.miners.reserve(static_cast<std::size_t>(miners));
    for (int i = 0; i < miners; ++i) {
        out.miners.push_back({.id = 100000 + i,
                              .point = {.rateHs = 104e12F + static_cast<float>(i % 97) * 1e11F,
                                        .maxChipC = static_cast<std::int16_t>(68 + i % 9),
                                        .powerW = 3250,
                                        .minFanRpm = 5400,
                                        .state = history::State::Hashing},
                              .lastSeenMs = minute * 60000});
    }
    out.totals.push_back({.algorithm = "sha256",
                          .rateHs = miners * 104e12,
                          .powerW = miners * 3250.0,
                          .miners = miners,
                          .hashing = miners});
    return out;
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    int miners = 1000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--miners") == 0) {
            miners = std::stoi(argv[i + 1]);
        }
    }
    const auto now = std::chrono::system_clock::now();
    const auto newest =
        std::chrono::duration_cast<std::chrono::minutes>(now.time_since_epoch()).count();

    // The day in memory: the minutes' samples are made and dropped one at a time, as the agent
    // does, so what stays is the rings.
    const auto before = residentMiB();
    history::History day;
    for (std::int64_t m = newest - history::kMinutes + 1; m <= newest; ++m) {
        day.record(minuteOf(m, miners));
    }
    const auto grown = residentMiB() - before;
    const auto rings = static_cast<double>(day.bytes()) / (1024 * 1024);

    // One minute in the store, and the day read back by a new process.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("vetra-bench-history-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto store = database::NewDatabaseConnector(dir, "./devices.db");
    const auto blob = history::encodeMinute(minuteOf(newest, miners));
    const auto writeStart = std::chrono::steady_clock::now();
    for (std::int64_t m = newest - history::kMinutes + 1; m <= newest; ++m) {
        (void)store->PutHistoryMinute(m, blob, m - history::kMinutes + 1);
    }
    const auto writeMs = msSince(writeStart) / history::kMinutes;
    const auto dbBytes = std::filesystem::file_size(dir / "devices.db");
    server::HistoryRecorder next([&store] { return store.get(); }, nullptr);
    const auto restoreStart = std::chrono::steady_clock::now();
    const auto restored = next.restore();
    const auto restoreMs = msSince(restoreStart);
    store.reset();
    std::filesystem::remove_all(dir);

    std::printf("history of %d miners, %lld minutes\n", miners,
                static_cast<long long>(history::kMinutes));
    std::printf("  rings:            %.1f MiB (%zu bytes a point)\n", rings,
                sizeof(history::MinerPoint));
    std::printf("  resident growth:  %.1f MiB (budget %.0f MiB)\n", grown, kBudgetMiB);
    std::printf("  one minute:       %zu bytes stored, %.2f ms to write (with the day's pruning)\n",
                blob.size(), writeMs);
    std::printf("  a stored day:     %.1f MiB on disk, restored (%zu minutes) in %.0f ms\n",
                static_cast<double>(dbBytes) / (1024 * 1024), restored, restoreMs);
    if (std::max(grown, rings) > kBudgetMiB) {
        std::printf("FAIL: the day takes more than %.0f MiB\n", kBudgetMiB);
        return 1;
    }
    return 0;
}
