// The routines of one device: their periods, their retry waits, what they send and record.

#include <gtest/gtest.h>

#include "unit/controller/controller_fixture.h"

namespace controller_test {
namespace {

std::chrono::milliseconds since(Clock::time_point earlier, Clock::time_point later) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(later - earlier);
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST_F(ControllerTest, PublishesAndReportsAfterOneFullPeriodThenEveryPeriod) {
    appendDevice(10, "0.0.0.0", kPlaceholderMac);
    const auto settings = shortSettings();
    const auto started = Clock::now();
    startController(settings);

    ASSERT_TRUE(eventually([&] { return transport->publications().size() >= 4; }));
    ASSERT_TRUE(eventually([&] { return transport->reports().size() >= 2; }));
    const auto connected = transport->connectAttempts().at(0);
    const auto publications = transport->publications();
    EXPECT_EQ(publications[0].channel, "public:miners#api-token");
    EXPECT_NE(publications[0].data.find("\"id\":10,\"ip\":\"0.0.0.0\""), std::string::npos);
    EXPECT_GE(since(connected, publications[0].at), settings.WsWriteTimeout * 9 / 10);
    for (std::size_t i = 1; i < publications.size(); ++i) {
        EXPECT_GT(since(publications[i - 1].at, publications[i].at), 0ms);
    }
    const auto reports = transport->reports();
    EXPECT_EQ(reports[0].apiToken, "api-token");
    EXPECT_EQ(reports[0].id, 10);
    // The reports keep a fixed rate from the start: a late one (a loaded machine) does not push
    // the next one back, so only the distance from the start is bounded below.
    EXPECT_GE(since(started, reports[0].at), settings.HTTPTimeout);
    EXPECT_GE(since(started, reports[1].at), settings.HTTPTimeout * 2);
    EXPECT_EQ(transport->publishClients().at(0)->token(), "device-token-10");
    EXPECT_TRUE(closeAndDrain());
}

TEST_F(ControllerTest, FailedReportWaitsTheRetryWaitBeforeTheNextPeriod) {
    appendDevice(11, "0.0.0.0", kPlaceholderMac);
    transport->failStateReports("Network error. Bad HTTP status: 500");
    startController();

    ASSERT_TRUE(eventually([&] { return transport->reports().size() >= 2; }));
    const auto reports = transport->reports();
    // The failed run ends, the wrapper waits, and a new run waits one full period again.
    EXPECT_GE(since(reports[0].at, reports[1].at),
              (shortTiming().retryWait + shortSettings().HTTPTimeout) * 9 / 10);
    EXPECT_TRUE(log.contains("http publish err:Network error. Bad HTTP status: 500"));
    EXPECT_TRUE(log.contains("reload Http error : Network error. Bad HTTP status: 500"));
    EXPECT_TRUE(closeAndDrain());
}

TEST_F(ControllerTest, UnreachableRealtimeServerIsRetriedAndLeavesNoConnectionBehind) {
    appendDevice(12, "0.0.0.0", kPlaceholderMac);
    transport->failConnects("dial tcp 127.0.0.1:8443: connect: connection refused");
    startController();

    ASSERT_TRUE(eventually([&] { return transport->connectAttempts().size() >= 3; }));
    const auto attempts = transport->connectAttempts();
    for (std::size_t i = 1; i < attempts.size(); ++i) {
        EXPECT_GE(since(attempts[i - 1], attempts[i]), shortTiming().socketRetrySleep * 9 / 10);
    }
    EXPECT_TRUE(log.contains(
        "Failed to connect to WebSocket:dial tcp 127.0.0.1:8443: connect: connection refused"));
    EXPECT_TRUE(
        log.contains("WebSocket error:dial tcp 127.0.0.1:8443: connect: connection refused"));
    EXPECT_TRUE(log.contains("error client connect on listen dial tcp"));
    EXPECT_TRUE(closeAndDrain());
    EXPECT_EQ(transport->openConnections(), 0);
}

TEST_F(ControllerTest, RetrySleepOutlastsTheCancellationWhileTimerWaitsEndAtOnce) {
    appendDevice(13, "0.0.0.0", kPlaceholderMac);
    auto timing = shortTiming();
    timing.socketRetrySleep = 1500ms;
    timing.retryWait = 60s;
    transport->failConnects("connection refused");
    transport->failStateReports("Network error. Bad HTTP status: 502");
    startController(shortSettings(), timing);
    ASSERT_TRUE(eventually([&] { return log.contains("reload Http error :"); }));
    ASSERT_TRUE(eventually([&] { return log.contains("WebSocket error:"); }));

    const auto removing = Clock::now();
    run(controller->RemoveDevice(13));
    const auto removed = Clock::now();

    // The publish wrapper sleeps its whole 1.5 s after the last failed connect; the REST
    // wrapper's 60 s wait ends with the cancellation.
    const auto lastConnect = transport->connectAttempts().back();
    EXPECT_GE(since(lastConnect, removed), timing.socketRetrySleep * 9 / 10);
    EXPECT_LT(since(removing, removed), 20s);
    EXPECT_TRUE(log.contains("sendSocketRoutineWithRetry defer"));
    EXPECT_TRUE(log.contains("sendDataRoutineWithRetry defer"));
    EXPECT_TRUE(log.contains("receiveCommandsRoutineWithRetry defer"));
    EXPECT_TRUE(log.contains("checkDeviceAvailability defer"));
    EXPECT_TRUE(log.contains("sendPasswordVerificationWithRetry defer"));
    EXPECT_TRUE(closeAndDrain());
}

TEST_F(ControllerTest, CredentialCheckRecordsAChangedAnswer) {
    appendDevice(14, "0.0.0.0", kPlaceholderMac, /*correctPassword=*/false);
    startController();

    // The placeholder accepts any credentials.
    ASSERT_TRUE(eventually([&] { return storedDevice(14).CorrectPassword; }));
    EXPECT_TRUE(eventually([&] { return log.contains("the password has changed"); }));
    EXPECT_TRUE(controller->contextByID(14)->info().CorrectPassword);
    EXPECT_TRUE(closeAndDrain());
}

TEST_F(ControllerTest, AvailabilityChecksAtOnceAndSearchesTheArpTableOnAMismatch) {
    appendDevice(15, "0.0.0.0", "aa:bb:cc:dd:ee:01");
    auto timing = shortTiming();
    timing.availabilityPeriod = 60s;
    setArpTable("? (0.0.0.0) at aa:bb:cc:dd:ee:1 [ether] on eth0\n");
    startController(shortSettings(), timing);

    ASSERT_TRUE(eventually([&] {
        return log.contains(
            "MAC address for device with ID 15 has changed from aa:bb:cc:dd:ee:01 to "
            "C8:11:16:00:1A:7E");
    }));
    // The address found answers with another MAC: nothing is stored, nothing restarts.
    ASSERT_TRUE(eventually([&] {
        return occurrences(log.text(), "MAC address for device with ID 15 has changed") >= 2;
    }));
    EXPECT_EQ(storedDevice(15).IP, "0.0.0.0");
    EXPECT_FALSE(log.contains("Restarting device 1"));
    EXPECT_TRUE(closeAndDrain());
}

TEST_F(ControllerTest, AvailabilityLogsAFailedArpSearch) {
    appendDevice(16, "0.0.0.0", "aa:bb:cc:dd:ee:02");
    startController();

    EXPECT_TRUE(eventually([&] {
        return log.contains(
            "Failed to find device with MAC aa:bb:cc:dd:ee:02 on the network: IP address not "
            "found for MAC: aa:bb:cc:dd:ee:02");
    }));
    EXPECT_TRUE(closeAndDrain());
}

TEST_F(ControllerTest, CommandHandlerFollowsThePublishConnectionAndItsSetupRestarts) {
    appendDevice(17, "0.0.0.0", kPlaceholderMac);
    startController();

    ASSERT_TRUE(eventually([&] { return !transport->handlers().empty(); }));
    const auto [handler, spec, loop] = transport->handlers().at(0);
    const auto control = transport->controlClients().at(0);
    EXPECT_EQ(control->token(), "device-token-17");
    EXPECT_EQ(control->subscriptions(), std::vector<std::string>{"private:miners#api-token-17"});
    EXPECT_EQ(spec.DeviceInfo.ID, 17);
    ASSERT_TRUE(eventually([&] { return handler->publishTarget().client != nullptr; }));
    const auto first = handler->publishTarget();
    EXPECT_EQ(first.channel, "public:miners#api-token");
    EXPECT_EQ(first.client, controller->contextByID(17)->publishTarget().client);

    // A command on the command channel reaches the device and is answered on the publish
    // connection.
    handler->OnPublish(R"({"action":"led_on","config":{}})");
    EXPECT_TRUE(eventually([&] {
        for (const auto& publication : transport->publications()) {
            if (publication.data == R"({"led_on": "OK", "replyToId": "17"})") {
                return publication.channel == "public:miners#api-token";
            }
        }
        return false;
    }));

    // A command that moved the miner: the handler's setup restarts the context, whose new run
    // listens with a handler of its own.
    EXPECT_TRUE(run(spec.Setup()));
    EXPECT_TRUE(log.contains("Device with ID 17 with MAC: C8:11:16:00:1A:7E has been restarted"));
    EXPECT_TRUE(control->closed());
    ASSERT_TRUE(eventually([&] { return transport->handlers().size() == 2; }));
    EXPECT_NE(transport->controlClients().at(1), control);
    EXPECT_TRUE(closeAndDrain());
}

}  // namespace
}  // namespace controller_test

namespace controller_test {
namespace {

const device::DeviceLive* viewOf(const std::vector<device::DeviceLive>& views, std::int64_t id) {
    for (const auto& view : views) {
        if (view.id == id) {
            return &view;
        }
    }
    return nullptr;
}

TEST_F(ControllerTest, KeepsEachDevicesLastCollectionAndCountsPublications) {
    appendDevice(20, "0.0.0.0", kPlaceholderMac);
    appendDevice(21, kSilentAddress, "AA:00:00:00:00:21");
    startController();

    ASSERT_TRUE(eventually([&] { return controller->liveReport().publications >= 2; }));
    const auto views = controller->liveStates();
    ASSERT_EQ(views.size(), 2u);
    const auto* placeholder = viewOf(views, 20);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_TRUE(placeholder->running);
    EXPECT_TRUE(placeholder->cloudLinked);
    ASSERT_NE(placeholder->last, nullptr);
    EXPECT_TRUE(placeholder->last->answered);
    EXPECT_EQ(placeholder->lastAnswered, placeholder->last->collectedAt);
    // A driver that could not be built: managed, not running, never seen.
    const auto* silent = viewOf(views, 21);
    ASSERT_NE(silent, nullptr);
    EXPECT_FALSE(silent->running);
    EXPECT_EQ(silent->last, nullptr);
    EXPECT_EQ(silent->lastAnswered.time_since_epoch().count(), 0);
    EXPECT_TRUE(closeAndDrain());
}

// A settings save replaces the controller: the next one starts from what the last one knew, so a
// miner that is down at that moment still shows when it was last seen.
TEST_F(ControllerTest, ANewControllerKeepsWhatTheLastOneKnew) {
    appendDevice(23, "0.0.0.0", kPlaceholderMac);
    auto records = std::make_shared<controller::LiveRecords>();
    auto deps = dependencies();
    deps.liveRecords = records;
    controller = controller::DeviceController::create(deps, shortSettings());
    run(controller->Run());
    ASSERT_TRUE(eventually([&] {
        const auto views = controller->liveStates();
        return views.size() == 1 && views[0].lastAnswered.time_since_epoch().count() != 0;
    }));
    // The miner goes away just as the settings are saved.
    ASSERT_TRUE(store->UpdateDeviceIP(23, kSilentAddress));
    controller->Close();
    const auto seen = controller->liveStates()[0].lastAnswered;

    controller = controller::DeviceController::create(deps, shortSettings());
    run(controller->Run());
    ASSERT_TRUE(eventually([&] {
        const auto views = controller->liveStates();
        return views.size() == 1 && views[0].condition == device::Condition::Unanswered;
    }));
    const auto view = controller->liveStates()[0];
    EXPECT_FALSE(view.running);
    EXPECT_GE(view.lastAnswered, seen);
    EXPECT_NE(view.last, nullptr);
    EXPECT_TRUE(view.last->answered);
    EXPECT_GT(view.conditionSince, view.lastAnswered);
    // A removed device's record goes with it.
    run(controller->RemoveDevice(23));
    EXPECT_EQ(records->of(23)->view().last, nullptr);
    EXPECT_TRUE(closeAndDrain());
}

TEST_F(ControllerTest, TheLiveStateStaysCurrentWhileTheCloudIsAway) {
    appendDevice(22, "0.0.0.0", kPlaceholderMac);
    transport->failConnects("dial tcp 127.0.0.1:8443: connect: connection refused");
    transport::CloudLink link;
    auto deps = dependencies();
    deps.cloudLink = &link;
    controller = controller::DeviceController::create(deps, shortSettings());
    run(controller->Run());

    ASSERT_TRUE(eventually([&] { return transport->connectAttempts().size() >= 1; }));
    ASSERT_TRUE(eventually([&] {
        const auto views = controller->liveStates();
        return views.size() == 1 && views[0].last != nullptr;
    }));
    const auto first = controller->liveStates()[0].last->collectedAt;
    // Each failed attempt collects once: the snapshot keeps moving with no connection at all.
    ASSERT_TRUE(eventually([&] { return controller->liveStates()[0].last->collectedAt > first; }));
    EXPECT_FALSE(controller->liveStates()[0].cloudLinked);
    EXPECT_EQ(controller->liveReport().publications, 0);
    // The cloud link learned why.
    EXPECT_EQ(link.view().up, false);
    EXPECT_EQ(link.view().lastError, "dial tcp 127.0.0.1:8443: connect: connection refused");
    EXPECT_TRUE(closeAndDrain());
}

}  // namespace
}  // namespace controller_test
