#pragma once

// What the local web service needs from the rest of the agent, passed in explicitly so that a
// test can build the service alone. src/cmd wires the real parts.
//
// Every seam operation is a coroutine on the agent's event loop; the service's request threads
// wait for them (see loop_bridge.h). None of them is ever called on a loop thread by the
// service itself.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/async.h"
#include "common/embedded_files.h"
#include "common/error.h"
#include "device/config_device.h"
#include "device/device.h"
#include "device/identity.h"
#include "device/live_state.h"
#include "scanner/ip_range.h"
#include "transport/cloud_link.h"
#include "transport/rest/cloud_api.h"
#include "transport/rest/results.h"

namespace database {
class Connector;
}

namespace server {

class Sessions;
class HistoryRecorder;

// --- the cloud service, as the handlers use it (the transport's seam and records) ---

using AuthorizationResult = transport::AuthorizationResult;
using CreateDeviceResult = transport::CreateDeviceResult;
using RemoveDeviceResult = transport::RemoveDeviceResult;
using MinerTypes = std::vector<transport::MinerType>;

using CloudApi = transport::CloudApi;

// --- the current device controller ---

// The controller's records of its devices (the device layer's types).
using device::DeviceLive;
using device::LiveReport;

// How AddDevice fails when the controller is closing with its cycle: the device is stored, and
// the next cycle's controller starts it from the store.
inline constexpr char kControllerClosed[] = "device controller is closed";

// The agent's link to the cloud service as the console and /metrics show it.
struct CloudLinkState {
    std::string state = "not_configured";  // "connected", "reconnecting", "not_configured"
    std::optional<std::chrono::system_clock::time_point> since;
    std::optional<std::string> lastError;
};

class Controller {
  public:
    virtual ~Controller() = default;
    // The devices and counters from the controller's kept snapshots; never blocks for long.
    virtual LiveReport Live() const { return {}; }
    // Starts managing the device stored under `id`; `built` is the device registration built
    // and collected, taken as it is (null: the controller builds the device itself). Fails with
    // kControllerClosed when the controller is closing.
    virtual asio::awaitable<common::Status> AddDevice(std::int64_t id,
                                                      std::shared_ptr<device::Device> built) = 0;
    // Stops and forgets the device; waits for its routines.
    virtual asio::awaitable<void> RemoveDevice(std::int64_t id) = 0;
    // Restarts the device's routines with its stored record.
    virtual asio::awaitable<common::Status> RestartDeviceByID(std::int64_t id) = 0;
    // Runs one of the cloud's device actions on the managed device `id` ("led_on", "reboot",
    // "stop_mining", "change_miner_config", ...) and answers the driver's result.
    virtual asio::awaitable<common::Status> RunCommand(std::int64_t id,
                                                       interfaces::ControlRequest command) {
        (void)id;
        (void)command;
        co_return common::fail("this agent cannot run commands");
    }
};

// --- the device layer's entry points ---

class DeviceLayer {
  public:
    virtual ~DeviceLayer() = default;
    // A device for the miner at `address`, before any collection (registration checks the
    // credentials, collects and reads the MAC itself). Fails when the address is not identified.
    virtual asio::awaitable<common::Result<std::shared_ptr<device::Device>>> NewDevice(
        std::string address, std::string user, std::string password, std::int64_t id,
        device::ConfigDevice settings) = 0;
    // What each address is (GetDeviceInfo), a few at a time; the answers keep the order of
    // `addresses`.
    virtual asio::awaitable<std::vector<device::DeviceInfo>> IdentifyAll(
        std::vector<std::string> addresses) = 0;
    // Whether the miner at `address` accepts `password` (for user "root").
    virtual asio::awaitable<common::Result<bool>> CheckPassword(std::string address,
                                                                std::string password) = 0;
};

// --- the port scan ---

class NetworkScanner {
  public:
    virtual ~NetworkScanner() = default;
    // The addresses that accepted a connection on the miner-API port, in ascending order.
    virtual asio::awaitable<std::vector<std::string>> ScanNetwork(
        std::vector<scanner::IPRangeFormat> items) = 0;
    // Whether one address accepts a connection on the miner-API port (within the scan's
    // probe time-out).
    virtual asio::awaitable<bool> Probe(std::string address) {
        std::vector<scanner::IPRangeFormat> one{{"ip", std::move(address)}};
        auto found = co_await ScanNetwork(std::move(one));
        co_return !found.empty();
    }
};

// How a scan job probes and identifies.
struct ScanJobOptions {
    // Per address: a miner that takes longer is listed unidentified, and the scan goes on.
    std::chrono::milliseconds identifyDeadline{8000};
    std::size_t probesInFlight = 512;
    std::size_t identificationsInFlight = 16;
    std::chrono::milliseconds pollInterval{100};  // how often a waiting worker looks again
};

// How one action runs on many miners (command_runner.h).
struct CommandRunOptions {
    std::size_t inFlight = 16;
    // A miner whose driver has not answered by then is reported as such; its command goes on
    // and ends on the driver's own time limits.
    std::chrono::milliseconds deadline{30000};
};

// How registrations run: a bounded number at a time, a bounded number waiting, each step that
// waits on a miner or the cloud within its deadline.
struct RegistrationOptions {
    std::size_t running = 16;
    std::size_t waiting = 1024;  // miners waiting for their turn; a request beyond is refused
    std::chrono::milliseconds stepDeadline{300000};
    std::chrono::milliseconds pollInterval{100};  // how often a waiting answer looks again
};

class RegistrationQueue;

struct Dependencies {
    database::Connector* store = nullptr;
    CloudApi* cloud = nullptr;
    DeviceLayer* devices = nullptr;
    NetworkScanner* scanner = nullptr;
    // The controller of the current cycle; null while there is none.
    std::function<std::shared_ptr<Controller>()> controller;
    // Hands the restart signal to the shell; returns once the shell has taken it.
    std::function<void()> requestRestart;
    // The agent's log file, read by the log endpoint.
    std::filesystem::path logFile;
    // The agent's event loop, where every seam coroutine runs.
    asio::any_io_executor loop;
    // Browser sessions; outlive every service, so a restart keeps them.
    Sessions* sessions = nullptr;
    // The console's files, named relative to its dist folder ("index.html", "assets/...").
    std::span<const common::EmbeddedFile> consoleFiles;
    // The cloud service's web panel, for the console's links.
    std::string panelUrl;
    // The agent's version text.
    std::string version;
    ScanJobOptions scanJob;
    // How the console's actions on many miners run.
    CommandRunOptions commands;
    // The miners' history; null: none is kept.
    const HistoryRecorder* history = nullptr;
    RegistrationOptions registration;
    // Where registrations wait and run; outlives every service. Null: the service makes its own.
    std::shared_ptr<RegistrationQueue> registrations;
    // The blocking pool, for store calls made on the loop. Null: they run on the loop.
    asio::thread_pool* blocking = nullptr;

    // What the agent's exchanges found of the cloud (the process's link unless a test gives one).
    transport::CloudLink* cloudLink = &transport::cloudLink();
};

}  // namespace server
