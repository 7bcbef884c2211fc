#include "unit/controller/controller_fixture.h"

#include "device/cgminer/cgminer.h"
#include "device/construction.h"

namespace controller_test {
ControllerTest::ControllerTest() {
    store = database::NewDatabaseConnector(log.dir(), "./devices.db");
    transport = std::make_shared<RecordingTransport>();
    loops_.start();
}

ControllerTest::~ControllerTest() {
    if (controller) {
        controller->Close();
        controller.reset();
    }
    loops_.stop();
    pool_.join();
    // Handlers keep contexts, whose signals must go before the loop they were made on.
    transport.reset();
}

controller::ControllerSettings ControllerTest::shortSettings() {
    controller::ControllerSettings settings;
    settings.HTTPTimeout = 200ms;
    settings.WsWriteTimeout = 100ms;
    settings.PasswordVerificationTimeout = 150ms;
    settings.RetryConnectionTimeout = 100ms;
    settings.DatabaseConf = {.TimeoutRequest = 300ms,
                             .TimeoutCacheLog = 120s,
                             .WhatsminerDownloadLog = true,
                             .LoadingARP = true};
    return settings;
}

controller::RoutineTiming ControllerTest::shortTiming() {
    return {.retryWait = 300ms,
            .socketRetrySleep = 200ms,
            .commandRefresh = 50ms,
            .availabilityPeriod = 200ms};
}

controller::Dependencies ControllerTest::dependencies(controller::RoutineTiming timing) {
    device::Environment environment;
    environment.probePassword = "qvjx";
    environment.workerVersion = "v1.7.1";
    environment.blocking = &pool_;
    environment.newCGMiner =
        [](device::DriverRequest request) -> asio::awaitable<device::MinerPtr> {
        co_return co_await cgminer::NewCGMiner(request.host, request.port, request.username,
                                               request.password, request.timeoutRequest,
                                               request.timeoutCache);
    };
    controller::Dependencies result;
    result.executor = loops_.executor(0);
    result.deviceLoop = [this] { return loops_.next(); };
    result.blocking = &pool_;
    result.store = store.get();
    result.transport = transport;
    result.newDevice = [environment, this](std::string address, std::string user,
                                           std::string password, std::int64_t id,
                                           device::ConfigDevice config)
        -> asio::awaitable<common::Result<std::shared_ptr<device::Device>>> {
        if (const auto gate = currentGate()) {
            co_await gate->pass();
        }
        co_return co_await device::NewDevice(environment, std::move(address), std::move(user),
                                             std::move(password), id, config);
    };
    result.arpSearch = [this](std::string_view) -> common::Result<scanner::ArpCommand> {
        std::lock_guard lock(arpMutex_);
        return scanner::ArpCommand(
            [text = *arpTable_] { return common::Result<std::string>(text); });
    };
    result.timing = timing;
    return result;
}

std::shared_ptr<controller::DeviceController> ControllerTest::makeController(
    controller::ControllerSettings settings, controller::RoutineTiming timing) {
    controller = controller::DeviceController::create(dependencies(timing), std::move(settings));
    return controller;
}

std::shared_ptr<controller::DeviceController> ControllerTest::startController(
    controller::ControllerSettings settings, controller::RoutineTiming timing) {
    makeController(std::move(settings), timing);
    run(controller->Run());
    return controller;
}

void ControllerTest::appendDevice(std::int64_t id, const std::string& ip, const std::string& mac,
                                  bool correctPassword) {
    ASSERT_TRUE(store->AppendDevice(id, ip, "root", "root", "device-token-" + std::to_string(id),
                                    "antminer_s19", mac, "api-token"));
    if (!correctPassword) {
        ASSERT_TRUE(store->ChangeCorrectPassword(id, false));
    }
}

database::Device ControllerTest::storedDevice(std::int64_t id) {
    auto record = store->GetDevice(id);
    EXPECT_TRUE(record);
    return record.value_or(database::Device{});
}

void ControllerTest::setArpTable(std::string text) {
    std::lock_guard lock(arpMutex_);
    *arpTable_ = std::move(text);
}

BuildGate& ControllerTest::gateBuilds() {
    std::lock_guard lock(gateMutex_);
    gate_ = std::make_shared<BuildGate>(loops_.executor(0));
    return *gate_;
}

std::shared_ptr<BuildGate> ControllerTest::currentGate() {
    std::lock_guard lock(gateMutex_);
    return gate_;
}

bool ControllerTest::eventually(const std::function<bool()>& condition,
                                std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

bool ControllerTest::closeAndDrain(std::chrono::milliseconds limit) {
    std::weak_ptr<controller::DeviceController> weak = controller;
    if (controller) {
        controller->Close();
        controller.reset();
    }
    // The loops' threads return from run() only when no task is left on them.
    loops_.release();
    const bool drained = eventually([this] { return loops_.stopped(); }, limit);
    return drained && weak.expired();
}

}  // namespace controller_test
