// Adding, removing, restarting and closing: the controller's table and its lock.

#include <gtest/gtest.h>

#include "unit/controller/controller_fixture.h"

namespace controller_test {
namespace {

int runningRoutines(const controller::DeviceController& controller, std::int64_t id) {
    const auto context = controller.contextByID(id);
    return context ? context->run().routines->count() : -1;
}

TEST_F(ControllerTest, SecondStoredDeviceWithTheSameMacIsRefused) {
    appendDevice(1, "0.0.0.0", kPlaceholderMac);
    appendDevice(2, "0.0.0.0", kPlaceholderMac);
    startController();

    ASSERT_TRUE(eventually([&] {
        return log.contains("Run addDevice error:device with MAC C8:11:16:00:1A:7E already exists");
    }));
    EXPECT_EQ(controller->size(), 1U);
    EXPECT_TRUE(closeAndDrain());
}

TEST_F(ControllerTest, DeviceWithoutDriverGetsOnlyTheReconnectionRoutineUntilFound) {
    appendDevice(3, kSilentAddress, kPlaceholderMac);
    startController();

    ASSERT_TRUE(eventually([&] {
        return log.contains("create NewDevice api  error:unknown type device ip:127.0.71.9");
    }));
    ASSERT_NE(controller->contextByID(3), nullptr);
    EXPECT_EQ(runningRoutines(*controller, 3), 0);
    // Several publish periods pass without a connection, a report or a handler.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(transport->publishClients().empty());
    EXPECT_TRUE(transport->handlers().empty());

    // The miner shows up in the ARP table (the placeholder answers at 0.0.0.0).
    setArpTable("? (0.0.0.0) at c8:11:16:0:1a:7e [ether] on eth0\n");
    ASSERT_TRUE(eventually([&] { return storedDevice(3).IP == "0.0.0.0"; }));
    ASSERT_TRUE(eventually([&] { return runningRoutines(*controller, 3) == 5; }));
    EXPECT_TRUE(eventually([&] {
        return log.contains("Device with ID 3 with MAC: C8:11:16:00:1A:7E has new IP [0.0.0.0]");
    }));
    EXPECT_TRUE(log.contains("Device with ID 3 with MAC: C8:11:16:00:1A:7E has been restarted"));
    EXPECT_EQ(controller->contextByID(3)->info().IP, "0.0.0.0");
    EXPECT_TRUE(closeAndDrain());
}

TEST_F(ControllerTest, RemoveDuringARestartWaitsForItThenRemoves) {
    appendDevice(4, "0.0.0.0", kPlaceholderMac);
    startController();
    ASSERT_TRUE(eventually([&] { return runningRoutines(*controller, 4) == 5; }));

    auto& gate = gateBuilds();
    auto restart = start(controller->RestartDeviceByID(4));
    ASSERT_TRUE(eventually([&] { return gate.entered() == 1; }));
    auto removal = start(controller->RemoveDevice(4));
    EXPECT_EQ(removal.wait_for(300ms), std::future_status::timeout);
    EXPECT_EQ(controller->size(), 1U);

    gate.open();
    EXPECT_TRUE(restart.get());
    removal.get();
    EXPECT_EQ(controller->size(), 0U);
    EXPECT_TRUE(log.contains("Device with ID 4 with MAC: C8:11:16:00:1A:7E has been restarted"));
    // The restarted run's routines ended with the removal; their connections are closed.
    EXPECT_EQ(transport->openConnections(), 0);
    EXPECT_TRUE(closeAndDrain());
}

// At start no device waits for another's miner: the builds run side by side.
TEST_F(ControllerTest, StoredDevicesAreBuiltSideBySide) {
    appendDevice(10, "0.0.0.0", kPlaceholderMac);
    appendDevice(11, "0.0.0.0", "c8:11:16:00:1a:7f");
    auto& gate = gateBuilds();
    startController();

    ASSERT_TRUE(eventually([&] { return gate.entered() == 2; }));
    gate.open();
    EXPECT_TRUE(eventually([&] {
        return runningRoutines(*controller, 10) == 5 && runningRoutines(*controller, 11) == 5;
    }));
    EXPECT_TRUE(closeAndDrain());
}

TEST_F(ControllerTest, RemoveDuringAnAddsBuildWaitsForItAndStartsNothing) {
    appendDevice(12, "0.0.0.0", kPlaceholderMac);
    auto& gate = gateBuilds();
    startController();
    ASSERT_TRUE(eventually([&] { return gate.entered() == 1; }));

    auto removal = start(controller->RemoveDevice(12));
    EXPECT_EQ(removal.wait_for(300ms), std::future_status::timeout);
    EXPECT_EQ(controller->size(), 1U);

    gate.open();
    removal.get();
    EXPECT_EQ(controller->size(), 0U);
    EXPECT_TRUE(transport->publishClients().empty());
    EXPECT_TRUE(closeAndDrain());
    EXPECT_EQ(transport->openConnections(), 0);
}

TEST_F(ControllerTest, CloseReturnsAtOnceAndAPendingAddStartsNothing) {
    appendDevice(5, "0.0.0.0", kPlaceholderMac);
    appendDevice(6, "0.0.0.0", "c8:11:16:00:1a:7f");
    startController();
    ASSERT_TRUE(eventually([&] { return controller->size() == 2; }));
    ASSERT_TRUE(eventually([&] { return runningRoutines(*controller, 5) == 5; }));

    auto& gate = gateBuilds();
    // A restart holds the controller's lock while its driver build waits at the gate.
    auto restart = start(controller->RestartDeviceByID(6));
    ASSERT_TRUE(eventually([&] { return gate.entered() == 1; }));

    controller->Close();
    EXPECT_EQ(restart.wait_for(0ms), std::future_status::timeout);
    EXPECT_TRUE(controller->closed());

    gate.open();
    EXPECT_TRUE(restart.get());
    // Nothing started after the close: device 6's run stays without routines.
    EXPECT_EQ(runningRoutines(*controller, 6), 0);
    EXPECT_TRUE(closeAndDrain());
    EXPECT_EQ(transport->openConnections(), 0);
}

TEST_F(ControllerTest, RestartTakesTheStoredRecord) {
    appendDevice(7, "0.0.0.0", kPlaceholderMac);
    startController();
    ASSERT_TRUE(eventually([&] { return runningRoutines(*controller, 7) == 5; }));
    ASSERT_TRUE(store->UpdateDeviceIP(7, kSilentAddress));

    EXPECT_TRUE(run(controller->RestartDeviceByID(7)));

    EXPECT_TRUE(log.contains("Restarting device 1 Mac: C8:11:16:00:1A:7E"));
    EXPECT_TRUE(log.contains("Restarting device 2 Mac: with ID 7 with Ip: 127.0.71.9"));
    EXPECT_TRUE(log.contains("Restarting device 4 with ID 7 with Ip: 127.0.71.9"));
    EXPECT_TRUE(log.contains("create NewDevice api  error:unknown type device ip:127.0.71.9"));
    EXPECT_EQ(controller->contextByID(7)->info().IP, kSilentAddress);
    EXPECT_EQ(runningRoutines(*controller, 7), 0);
    EXPECT_TRUE(eventually([&] { return transport->openConnections() == 0; }));
    EXPECT_TRUE(closeAndDrain());
}

TEST_F(ControllerTest, UnknownIdentifiersAndDuplicatesAreRefused) {
    appendDevice(8, "0.0.0.0", kPlaceholderMac);
    startController();
    ASSERT_TRUE(eventually([&] { return controller->size() == 1; }));

    const auto restarted = run(controller->RestartDeviceByID(99));
    ASSERT_FALSE(restarted);
    EXPECT_EQ(restarted.error().message, "MacAddress not fount");

    run(controller->RemoveDevice(99));
    EXPECT_TRUE(log.contains("Device with ID 99 not found"));

    const auto added = run(controller->AddDevice(8));
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().message, "device with MAC C8:11:16:00:1A:7E already exists");
    EXPECT_TRUE(log.contains("AddDevice addDevice"));
    EXPECT_TRUE(closeAndDrain());
}

TEST_F(ControllerTest, AddDeviceStartsTheStoredDevice) {
    startController();
    appendDevice(9, "0.0.0.0", kPlaceholderMac);

    EXPECT_TRUE(run(controller->AddDevice(9)));
    EXPECT_EQ(runningRoutines(*controller, 9), 5);
    EXPECT_EQ(controller->contextByMac(kPlaceholderMac)->info().ID, 9);

    run(controller->RemoveDevice(9));
    EXPECT_EQ(controller->size(), 0U);
    EXPECT_EQ(transport->openConnections(), 0);
    EXPECT_TRUE(closeAndDrain());
}

}  // namespace
}  // namespace controller_test
