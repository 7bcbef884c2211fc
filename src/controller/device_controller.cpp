#include "controller/device_controller.h"

#include <utility>

#include "common/go_format.h"
#include "controller/routines.h"
#include "device/managed_device.h"
#include "logger/logger.h"
#include "scanner/descriptor_limit.h"

namespace controller {
namespace {

constexpr const char* kClosed = "device controller is closed";
// Driver builds of added devices under way at once: each holds a few connections to its miner,
// and at start a thousand stored devices would otherwise all contact their miners together.
constexpr std::size_t kBuildsInFlight = 16;

}  // namespace

std::shared_ptr<DeviceController> DeviceController::create(Dependencies dependencies,
                                                           ControllerSettings settings) {
    return std::make_shared<DeviceController>(Private{}, std::move(dependencies),
                                              std::move(settings));
}

DeviceController::DeviceController(Private, Dependencies dependencies, ControllerSettings settings)
    : dependencies_(std::move(dependencies)),
      settings_(std::move(settings)),
      builds_(dependencies_.executor, kBuildsInFlight) {
    if (!dependencies_.dialer) {
        dependencies_.dialer = std::make_shared<scanner::NetDialer>();
    }
    if (!dependencies_.liveRecords) {
        dependencies_.liveRecords = std::make_shared<LiveRecords>();
    }
}

void DeviceController::spawn(asio::awaitable<void> routine) {
    spawn(dependencies_.executor, std::move(routine));
}

void DeviceController::spawn(const asio::any_io_executor& where, asio::awaitable<void> routine) {
    asio::co_spawn(where, std::move(routine), [](std::exception_ptr failure) {
        if (failure) {
            std::rethrow_exception(failure);  // into the loop thread's recovery guard
        }
    });
}

namespace {

asio::awaitable<void> addStored(std::shared_ptr<DeviceController> controller,
                                database::Device record) {
    if (controller->closed()) {
        co_return;
    }
    const auto added = co_await controller->addDevice(std::move(record));
    if (!added && !controller->closed()) {
        logger::error().print("Run addDevice error:", added.error().message);
    }
}

}  // namespace

asio::awaitable<void> DeviceController::Run() {
    auto* store = dependencies_.store;
    auto read = [store] { return store->GetDevices(); };
    auto records = co_await blocking(std::move(read));
    if (const auto shortage =
            scanner::descriptorShortage(scanner::raiseDescriptorLimit(), records.size())) {
        logger::warning().print(*shortage);
    }
    for (auto& record : records) {
        spawn(addStored(shared_from_this(), std::move(record)));
    }
}

asio::awaitable<common::Status> DeviceController::AddDevice(std::int64_t id,
                                                            std::shared_ptr<device::Device> built) {
    auto* store = dependencies_.store;
    auto read = [store, id] { return store->GetDevice(id); };
    auto record = co_await blocking(std::move(read));
    if (!record) {
        logger::error().print("AddDevice database GetDevice");
        co_return std::unexpected(record.error());
    }
    auto added = co_await addDevice(std::move(*record), std::move(built));
    if (!added) {
        logger::error().print("AddDevice addDevice");
    }
    co_return added;
}

asio::awaitable<common::Status> DeviceController::addDevice(database::Device record,
                                                            std::shared_ptr<device::Device> built) {
    std::shared_ptr<DeviceContext> context;
    DeviceRun run;
    {
        auto held = co_await mu_.scoped_lock();
        std::lock_guard lock(state_);
        if (closed_) {
            co_return common::fail(kClosed);
        }
        if (devices_.contains(record.MacAddress)) {
            co_return common::fail(
                common::Sprintf("device with MAC %s already exists", record.MacAddress));
        }
        // Entered before the driver is built: a miner that does not answer stays managed.
        const bool ownLoop = !built && dependencies_.deviceLoop;
        auto live = dependencies_.liveRecords->of(record.ID);
        context = std::make_shared<DeviceContext>(
            std::move(record), ownLoop ? dependencies_.deviceLoop() : dependencies_.executor,
            std::move(live));
        devices_.emplace(context->key(), context);
        run = context->run();
        // The build counts as a routine of the run: a remove or restart that comes meanwhile
        // cancels it and waits for it like for the routines it would start.
        run.routines->add(1);
    }
    // The build runs outside the lock, a bounded number at a time, so the stored devices come up
    // side by side instead of each waiting for every miner before it.
    auto turn =
        builds_.async_send(boost::system::error_code{}, asio::as_tuple(asio::use_awaitable));
    co_await std::move(turn);
    // Removed, restarted or closed while waiting for its turn: nothing to build.
    common::Status started = common::ok();
    if (!run.stop->cancelled()) {
        auto starting = start(context, run, std::move(built));
        started = co_await std::move(starting);
    }
    builds_.try_receive([](boost::system::error_code) {});
    run.routines->done();
    if (!started) {
        logger::error().print("create NewDevice api  error:", started.error().message);
    }
    co_return started;
}

asio::awaitable<common::Status> DeviceController::start(std::shared_ptr<DeviceContext> context,
                                                        DeviceRun run,
                                                        std::shared_ptr<device::Device> given) {
    const auto info = context->info();
    common::Result<std::shared_ptr<device::Device>> built =
        given ? given->adopted(info.ID, settings_.DatabaseConf) : nullptr;
    const auto& loop = context->executor();
    if (!*built) {
        // On the device's loop, so that the driver's sockets, timers and web client live there.
        auto building = asio::co_spawn(loop,
                                       dependencies_.newDevice(info.IP, info.User, info.Password,
                                                               info.ID, settings_.DatabaseConf),
                                       asio::use_awaitable);
        built = co_await std::move(building);
    }
    if (!built) {
        context->setUnreachable();
        if (!run.stop->cancelled()) {
            spawn(loop, retryDeviceConnection(shared_from_this(), context, run));
        }
        co_return std::unexpected(built.error());
    }
    if (run.stop->cancelled()) {
        co_return common::ok();  // closed or removed while the driver was being built
    }
    run.device = *built;
    context->setDevice(run.device);
    context->setLive(run.device->LastCollection());  // the build's first collection
    run.routines->add(5);
    const auto self = shared_from_this();
    spawn(loop, sendDataRoutineWithRetry(self, context, run));
    spawn(loop, sendSocketRoutineWithRetry(self, context, run));
    spawn(loop, receiveCommandsRoutineWithRetry(self, context, run));
    spawn(loop, checkDeviceAvailability(self, context, run));
    spawn(loop, sendPasswordVerificationWithRetry(self, context, run));
    co_return common::ok();
}

asio::awaitable<void> DeviceController::RemoveDevice(std::int64_t id) {
    auto held = co_await mu_.scoped_lock();
    const auto context = contextByID(id);
    if (!context) {
        logger::error().line("Device with ID", id, "not found");
        co_return;
    }
    const auto run = context->run();
    run.stop->cancel();
    co_await run.routines->wait();
    dependencies_.liveRecords->forget(id);
    std::lock_guard lock(state_);
    devices_.erase(context->key());
}

void DeviceController::Close() {
    std::lock_guard lock(state_);
    closed_ = true;
    for (const auto& [mac, context] : devices_) {
        context->cancel();
    }
}

asio::awaitable<common::Status> DeviceController::RestartDeviceByID(std::int64_t id) {
    const auto context = contextByID(id);
    if (!context || context->key().empty()) {
        co_return common::fail("MacAddress not fount");
    }
    co_await restartDevice(context->key());
    co_return common::ok();
}

asio::awaitable<void> DeviceController::restartDevice(std::string mac) {
    logger::info().format("Restarting device 1 Mac: %s\n", mac);
    auto held = co_await mu_.scoped_lock();
    const auto context = contextByMac(mac);
    if (!context) {
        co_return;
    }
    const auto id = context->info().ID;
    auto* store = dependencies_.store;
    auto read = [store, id] { return store->GetDevice(id); };
    const auto stored = co_await blocking(std::move(read));
    if (!stored) {
        logger::error().print("error GetDevice in database:", stored.error().message);
    } else if (stored->ID != id) {
        // No row (a missing device reads as an empty record): taking it would lose the
        // identifier, and with it every later remove or restart of this context.
        logger::error().print("error GetDevice in database:",
                              common::Sprintf("no stored device with ID %d", id));
    } else {
        context->setInfo(*stored);
    }
    const auto info = context->info();
    logger::info().format("Restarting device 2 Mac: with ID %d with Ip: %s\n", info.ID, info.IP);
    const auto previous = context->run();
    previous.stop->cancel();
    logger::info().format("Restarting device 3 with ID %d with Ip: %s\n", info.ID, info.IP);
    co_await previous.routines->wait();
    logger::info().format("Restarting device 4 with ID %d with Ip: %s\n", info.ID, info.IP);

    DeviceRun next;
    {
        std::lock_guard lock(state_);
        if (closed_) {
            co_return;
        }
        next = context->renew();
    }
    const auto started = co_await start(context, next);
    if (!started) {
        logger::error().print("create NewDevice api  error:", started.error().message);
        co_return;
    }
    logger::info().format("Device with ID %d with MAC: %s has been restarted\n", info.ID, mac);
}

std::shared_ptr<DeviceContext> DeviceController::contextByMac(const std::string& mac) const {
    std::lock_guard lock(state_);
    const auto found = devices_.find(mac);
    return found == devices_.end() ? nullptr : found->second;
}

std::shared_ptr<DeviceContext> DeviceController::contextByID(std::int64_t id) const {
    std::lock_guard lock(state_);
    for (const auto& [mac, context] : devices_) {
        if (context->info().ID == id) {
            return context;
        }
    }
    return nullptr;
}

std::size_t DeviceController::size() const {
    std::lock_guard lock(state_);
    return devices_.size();
}

bool DeviceController::closed() const {
    std::lock_guard lock(state_);
    return closed_;
}

std::shared_ptr<DeviceController> newController(Dependencies dependencies,
                                                const database::Config& settings) {
    return DeviceController::create(std::move(dependencies), settingsFrom(settings));
}

}  // namespace controller
