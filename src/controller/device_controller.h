#pragma once

// `DeviceController`: one context per managed miner, keyed by its stored MAC address, each
// running the routines that report the miner to the cloud service, take its commands, re-check
// its credentials and follow its address (routines.h).
//
// Locks: `mu_`, an asynchronous lock, is held for the whole of a remove or a restart, including
// the wait for a context's routines and the build of its driver, and while an add enters its
// context; the routines never take it. An add builds its driver after it let go of `mu_`, a
// bounded number of builds at a time; the build counts in the run's wait group, so a remove or
// restart of that device waits for it. `state_` guards the table itself for a few instructions
// at a time, so that Close and the look-ups never wait behind a long add or restart.
//
// Lifetime: held by shared_ptr. Every routine keeps the controller and its context alive, so a
// discarded controller stays until its last routine has ended.

#include <atomic>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/async.h"
#include "common/async_mutex.h"
#include "common/error.h"
#include "controller/device_context.h"
#include "controller/timing.h"
#include "database/connector.h"
#include "device/config_device.h"
#include "device/device.h"
#include "scanner/arp_lookup.h"
#include "scanner/dialer.h"
#include "transport/cloud_link.h"
#include "transport/server_transport.h"

namespace controller {

// Builds a driver-backed device (the device layer's NewDevice with the agent's environment).
using DeviceBuilder =
    std::function<asio::awaitable<common::Result<std::shared_ptr<device::Device>>>(
        std::string address, std::string user, std::string password, std::int64_t id,
        device::ConfigDevice config)>;

// What a controller works with, passed in explicitly.
struct Dependencies {
    asio::any_io_executor executor;  // the controller's own work: adds, restarts, removes
    // The loop of each new device (the event loops in turn): its driver is built there and its
    // routines run there. Empty: `executor`. A device handed in built stays on `executor`, where
    // the local web service built it.
    std::function<asio::any_io_executor()> deviceLoop;
    asio::thread_pool* blocking = nullptr;  // store calls and ARP searches
    database::Connector* store = nullptr;
    std::shared_ptr<transport::ServerTransport> transport;
    DeviceBuilder newDevice;
    // The query of the whole ARP table, for the MAC searches of the address routines.
    scanner::ArpCommandFactory arpSearch = scanner::commandARPforSearchMac;
    // Opens the reconnection routine's bounded contact with a stored address (null: a plain
    // TCP dialer of the controller's own).
    std::shared_ptr<scanner::Dialer> dialer;
    // The devices' records of collections; the shell keeps one for the process, so that the next
    // controller starts from what this one knew (null: the controller keeps its own).
    std::shared_ptr<LiveRecords> liveRecords;
    // Learns whether the real-time connections reach the cloud.
    transport::CloudLink* cloudLink = &transport::cloudLink();
    RoutineTiming timing;
};

class DeviceController : public std::enable_shared_from_this<DeviceController> {
    struct Private {};

  public:
    static std::shared_ptr<DeviceController> create(Dependencies dependencies,
                                                    ControllerSettings settings);
    DeviceController(Private, Dependencies dependencies, ControllerSettings settings);

    // Starts every stored device, each in a task of its own; returns once the tasks are started.
    asio::awaitable<void> Run();
    // Starts the device stored under `id` (after the local web service stored it). `built`, the
    // device registration built and collected, is taken as it is (with the controller's
    // settings) instead of being built again; null: the controller builds it.
    asio::awaitable<common::Status> AddDevice(std::int64_t id,
                                              std::shared_ptr<device::Device> built = nullptr);
    // Stops the device's routines, waits for them and forgets the device.
    asio::awaitable<void> RemoveDevice(std::int64_t id);
    // Restarts the device's routines from its stored record. Fails with "MacAddress not fount".
    asio::awaitable<common::Status> RestartDeviceByID(std::int64_t id);
    // Cancels every context and returns at once; the routines end on their own. A closed
    // controller starts nothing more.
    void Close();

    // Restarts the context stored under `mac`; nothing when there is none.
    asio::awaitable<void> restartDevice(std::string mac);
    // Enters the device under its MAC and starts it. Fails with "device with MAC %s already
    // exists", or with the device layer's error (the device stays managed and a reconnection
    // routine looks for it).
    asio::awaitable<common::Status> addDevice(database::Device record,
                                              std::shared_ptr<device::Device> built = nullptr);

    const ControllerSettings& settings() const { return settings_; }
    const RoutineTiming& timing() const { return dependencies_.timing; }
    const Dependencies& dependencies() const { return dependencies_; }
    transport::ServerTransport& transport() const { return *dependencies_.transport; }

    // Runs `routine` as a task of its own on the controller's executor, or on `where` (a
    // device's loop). A failure escaping it reaches the loop thread's recovery guard.
    void spawn(asio::awaitable<void> routine);
    void spawn(const asio::any_io_executor& where, asio::awaitable<void> routine);

    // Blocking work on the pool.
    template <class F>
    auto blocking(F work) {
        return common::offload(*dependencies_.blocking, std::move(work));
    }

    // Every managed device with its last collection, from the kept snapshots: nothing here
    // contacts a miner.
    std::vector<device::DeviceLive> liveStates() const;
    // The same with the publication period and the counters, for the local service.
    device::LiveReport liveReport() const;
    // Called by the reporting routines after each collection.
    void recordCollection(DeviceContext& context, device::LiveSnapshot live);
    void recordPublication() { ++publications_; }
    std::atomic<std::int64_t>* missedPeriodsCounter() { return &missedPeriods_; }

    // Introspection for tests and diagnostics.
    std::shared_ptr<DeviceContext> contextByMac(const std::string& mac) const;
    std::shared_ptr<DeviceContext> contextByID(std::int64_t id) const;
    std::size_t size() const;
    bool closed() const;

  private:
    // Builds the run's device (or adopts `built`) and starts its five routines, or the
    // reconnection routine when the driver cannot be built. A restart calls it with mu_ held,
    // an add with the build counted in the run's wait group.
    asio::awaitable<common::Status> start(std::shared_ptr<DeviceContext> context, DeviceRun run,
                                          std::shared_ptr<device::Device> built = nullptr);

    Dependencies dependencies_;
    ControllerSettings settings_;
    common::AsyncMutex mu_;
    mutable std::mutex state_;
    std::map<std::string, std::shared_ptr<DeviceContext>> devices_;
    bool closed_ = false;
    std::atomic<std::int64_t> publications_{0};
    std::atomic<std::int64_t> missedPeriods_{0};
    std::atomic<std::int64_t> collectionErrors_{0};
    // One element per driver build of an add under way; full, the next add waits.
    asio::experimental::concurrent_channel<void(boost::system::error_code)> builds_;
};

// A controller with the cycle's settings (the shell has read the row, or taken the defaults
// when it could not).
std::shared_ptr<DeviceController> newController(Dependencies dependencies,
                                                const database::Config& settings);

}  // namespace controller
