// Listening, graceful shutdown and concurrent requests.

#include <future>
#include <nlohmann/json.hpp>

#include "cloud_suite.h"
#include "server/port_scanner.h"
#include "service_fixture.h"
#include "support/prerequisite.h"

namespace {

using server_test::kGoodToken;

class Lifecycle : public server_test::CloudServiceTest {
  protected:
    void SetUp() override {
        CloudServiceTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it is
        // checked here before the store is used.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        deps.scanner = &portScanner;
        storeToken(kGoodToken);
    }

    // Every miner-types request of the cloud answers after `delay`.
    void slowMinerTypes(std::chrono::milliseconds delay) {
        cloudProcess->control("POST", "/faults",
                              {{"target", "rest"},
                               {"match", {{"endpoint", "miner-types"}}},
                               {"action", {{"delayMs", delay.count()}}},
                               {"always", true}});
    }

    server::PortScanner portScanner;
};

TEST_F(Lifecycle, APortInUseIsFatal) {
    start();
    server::ServiceOptions options;
    std::string fatal;
    options.fatal = [&](const std::string& text) { fatal = text; };
    // Shares the fixture's `deps` but has its own options, so its failure lands in the local
    // string and not in `fatals`.
    server::Service second(deps, options);
    const auto address = "127.0.0.1:" + std::to_string(service->port());
    second.Run(address);
    // Read straight after Run, so the failed bind has to be reported before Run returns.
    EXPECT_EQ(fatal, "listen tcp " + address + ": bind: Address already in use");
    second.Close();
}

TEST_F(Lifecycle, LongRequestsDoNotHoldUpOthers) {
    start();
    // More long requests at once than a fixed pool of eight threads would serve.
    slowMinerTypes(std::chrono::milliseconds(5000));
    std::vector<std::future<httplib::Result>> slow;
    for (int i = 0; i < 12; ++i) {
        slow.push_back(
            std::async(std::launch::async, [this] { return get("/api/v1/devices/miner_types"); }));
    }
    // Gives the twelve requests time to reach the cloud; about 4.7 s of their delay is then left
    // for the list request to be answered in.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto list = get("/api/v1/devices/list");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->status, 200);
    // Answered while every slow request still waits for the cloud.
    for (auto& request : slow) {
        // A wait of zero only polls. Had the list request queued behind the slow ones, some of
        // them would be ready by now.
        EXPECT_NE(request.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    }
    for (auto& request : slow) {
        const auto answer = request.get();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
    }
}

TEST_F(Lifecycle, CloseWaitsForRequestsInFlight) {
    start();
    slowMinerTypes(std::chrono::milliseconds(1500));
    auto slow =
        std::async(std::launch::async, [this] { return get("/api/v1/devices/miner_types"); });
    // The request is in flight when Close is called and needs about 1.2 s more, well inside the
    // default limit of 5 s, so no fatal text may appear.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Read before Close, to try the same port again afterwards.
    const int port = service->port();
    service->Close();
    const auto answer = slow.get();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_TRUE(fatalTexts().empty());
    httplib::Client after("127.0.0.1", port);
    EXPECT_FALSE(after.Get("/"));
}

TEST_F(Lifecycle, AShutdownOverTheLimitIsFatal) {
    start("127.0.0.1", std::chrono::milliseconds(500));
    slowMinerTypes(std::chrono::milliseconds(2500));
    auto slow =
        std::async(std::launch::async, [this] { return get("/api/v1/devices/miner_types"); });
    // After 300 ms the request still needs about 2.2 s, while Close allows 500 ms, so the limit
    // must expire.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    service->Close();
    EXPECT_EQ(fatalTexts(), std::vector<std::string>{"Server Shutdown: context deadline exceeded"});
    // The client still gets an answer after the limit has passed.
    ASSERT_TRUE(slow.get());
}

TEST_F(Lifecycle, AnIdleKeptAliveConnectionDoesNotHoldTheShutdown) {
    start("127.0.0.1", std::chrono::milliseconds(3000));
    httplib::Client keeper("127.0.0.1", service->port());
    keeper.set_keep_alive(true);
    // Leaves a connection open with no request on it. If Close counted it as work, it would run
    // into the 3 s limit and record a fatal text.
    ASSERT_TRUE(keeper.Get("/"));
    service->Close();
    EXPECT_TRUE(fatalTexts().empty());
}

}  // namespace
