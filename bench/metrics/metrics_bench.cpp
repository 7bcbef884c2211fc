// What one /metrics scrape of a 1,000-miner farm costs the agent: the service on loopback with
// a controller that hands over 1,000 miners' kept snapshots (three boards, four fans each), and
// a plain client that sends GET /metrics and reads the answer.
//
//   bench_metrics [--miners 1000] [--scrapes 50]
//
// Prints the process CPU time per scrape (the client's small share included, so an upper bound
// of the agent's) and the text's size. Exits 1 above 50 ms of CPU per scrape.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "database/connector.h"
#include "server/seams.h"
#include "server/service.h"
#include "server/sessions.h"

namespace {

constexpr double kBudgetMs = 50;

double cpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The whole collection behind a snapshot: three boards and three pools, as a stock S19 has.
std::shared_ptr<const device::DeviceState> collectedState(bool answered) {
    auto state = std::make_shared<device::DeviceState>();
    state->answered = answered;
    state->deviceType = "Antminer S19j Pro";
    state->family = "stock";
    state->FirmwareVersion = "Mon Jan 24 11:23:10 CST 2022";
    state->Uptime = "2d 3h 4m 5s";
    state->Chains = std::vector<interfaces::Chain>{};
    for (std::int16_t board = 0; board < 3; ++board) {
        state->Chains->push_back({.Index = board,
                                  .Rate = 34000.5F,
                                  .Voltage = 13.8F,
                                  .Freq = 525,
                                  .Consumption = 1083,
                                  .HWErrors = 12,
                                  .TempBoard = 58,
                                  .TempChip = 70});
    }
    state->Pools = std::vector<interfaces::Pool>{};
    for (int pool = 0; pool < 3; ++pool) {
        state->Pools->push_back(
            {.Accepted = 48211,
             .Priority = pool,
             .Rejected = 17,
             .Status = "Alive",
             .URL = "stratum+tcp://pool" + std::to_string(pool) + ".example:3333",
             .User = "farm.worker"});
    }
    return state;
}

class FarmController final : public server::Controller {
  public:
    explicit FarmController(int miners) {
        const auto now = std::chrono::system_clock::now();
        for (int i = 0; i < miners; ++i) {
            auto live = std::make_shared<device::LiveState>();
            live->answered = i % 50 != 0;  // a few silent ones
            live->collectedAt = now;
            live->duration = std::chrono::milliseconds(400 + i % 300);
            live->failedReadings = live->answered ? 0 : 19;
            live->model = "Antminer S19j Pro";
            live->firmware = "Mon Jan 24 11:23:10 CST 2022";
            live->hashRate = 104000.5 + i;
            live->maxChipTemp = 70 + i % 9;
            live->chipTemps = {68, 70 + i % 9, 69};
            live->fans = {5400, 5460, 5520, 5580};
            live->power = 3250.5;
            live->activePool = "stratum+tcp://pool.example:3333";
            live->state = collectedState(live->answered);
            report_.devices.push_back(
                {.id = 100000 + i,
                 .ip = "10.20." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1),
                 .mac = "AA:BB:CC:00:00:00",
                 .model = "antminer_s19j_pro",
                 .correctPassword = true,
                 .running = true,
                 .cloudLinked = true,
                 .last = live,
                 .lastAnswered = now});
        }
        report_.publications = 123456;
    }
    asio::awaitable<common::Status> AddDevice(std::int64_t,
                                              std::shared_ptr<device::Device>) override {
        co_return common::ok();
    }
    asio::awaitable<void> RemoveDevice(std::int64_t) override { co_return; }
    asio::awaitable<common::Status> RestartDeviceByID(std::int64_t) override {
        co_return common::ok();
    }
    server::LiveReport Live() const override { return report_; }

  private:
    server::LiveReport report_;
};

// One GET of `path` over a fresh connection (with extra header lines); the size of the answer.
std::size_t scrape(int port, const std::string& path = "/metrics", const std::string& extra = "") {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &where.sin_addr);
    if (::connect(sock, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        std::perror("connect");
        std::exit(2);
    }
    const std::string request =
        "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra + "\r\n";
    ::send(sock, request.data(), request.size(), 0);
    std::size_t total = 0;
    char buffer[65536];
    for (ssize_t got; (got = ::recv(sock, buffer, sizeof buffer, 0)) > 0;) {
        total += static_cast<std::size_t>(got);
    }
    ::close(sock);
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    int miners = 1000;
    int scrapes = 50;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--miners") {
            miners = std::stoi(argv[i + 1]);
        } else if (name == "--scrapes") {
            scrapes = std::stoi(argv[i + 1]);
        } else {
            std::cerr << "unknown option " << name << "\n";
            return 2;
        }
    }

    const auto dir = std::filesystem::temp_directory_path() /
                     ("vetra-bench-metrics-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto store = database::NewDatabaseConnector(dir, "./devices.db");
    if (!store->InsertToken("3f2b8c1e-9a4d-4e6f-8b7a-1c2d3e4f5a6b", "bench")) {
        std::cerr << "cannot store a token\n";
        return 2;
    }
    asio::io_context io;
    auto work = asio::make_work_guard(io);
    std::thread loop([&io] { io.run(); });
    server::Sessions sessions;
    auto controller = std::make_shared<FarmController>(miners);
    server::Dependencies deps;
    deps.store = store.get();
    deps.controller = [controller] { return controller; };
    deps.loop = io.get_executor();
    deps.sessions = &sessions;
    {
        server::Service service(deps);
        service.Run("127.0.0.1:0");
        const auto size = scrape(service.port());  // warm-up: threads, allocator
        const double before = cpuMs();
        const auto wallStart = std::chrono::steady_clock::now();
        for (int i = 0; i < scrapes; ++i) {
            scrape(service.port());
        }
        const double perScrape = (cpuMs() - before) / scrapes;
        const double wall =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart)
                .count() /
            scrapes;
        std::printf(
            "metrics scrape of %d miners: %.2f ms CPU, %.2f ms wall, %zu bytes (budget "
            "%.0f ms CPU)\n",
            miners, perScrape, wall, size, kBudgetMs);
        // The console's live state, read every 5 s by each open console, plain and compressed.
        for (const auto* encoding : {"", "Accept-Encoding: gzip\r\n"}) {
            const auto bytes = scrape(service.port(), "/api/v1/devices/state", encoding);
            const double start = cpuMs();
            for (int i = 0; i < 10; ++i) {
                scrape(service.port(), "/api/v1/devices/state", encoding);
            }
            std::printf("live state of %d miners%s: %zu bytes, %.2f ms CPU\n", miners,
                        *encoding ? " (gzip)" : "", bytes, (cpuMs() - start) / 10);
        }
        service.Close();
        work.reset();
        io.stop();
        loop.join();
        std::filesystem::remove_all(dir);
        return perScrape <= kBudgetMs ? 0 : 1;
    }
}
