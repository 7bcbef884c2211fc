#pragma once

// The web service on loopback with a real store in a temporary directory, the agent's event
// loop, a stand-in controller (the controller is not part of this library), and whatever cloud,
// device layer and scanner a test passes.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "database/connector.h"
#include "server/seams.h"
#include "server/service.h"
#include "server/sessions.h"
#include "support/log_capture.h"

namespace server_test {

inline constexpr char kGoodToken[] = "3f2b8c1e-9a4d-4e6f-8b7a-1c2d3e4f5a6b";
inline constexpr char kOtherToken[] = "7d1e2f3a-4b5c-4d6e-9f7a-8b9c0d1e2f3a";
inline constexpr char kUnknownToken[] = "00000000-0000-4000-8000-000000000000";

// The agent's event loop: a few threads, and the blocking pool beside it.
class Loop {
  public:
    Loop() {
        for (int i = 0; i < 3; ++i) {
            threads_.emplace_back([this] { io_.run(); });
        }
    }
    // Dropping the work guard and stopping the context makes run() return even with handlers still
    // pending. The threads must be joined before the members go, because destroying a joinable
    // std::thread ends the process.
    ~Loop() {
        work_.reset();
        io_.stop();
        for (auto& thread : threads_) {
            thread.join();
        }
        blocking_.join();
    }
    asio::any_io_executor executor() { return io_.get_executor(); }
    asio::thread_pool& blocking() { return blocking_; }

  private:
    asio::io_context io_;
    // Keeps run() from returning while there is nothing to do; without it the three threads could
    // finish before the first request.
    asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
    asio::thread_pool blocking_{2};
    std::vector<std::thread> threads_;
};

// Records what the endpoints ask of the controller; `refuse` makes every call fail.
class StandInController final : public server::Controller {
  public:
    asio::awaitable<common::Status> AddDevice(std::int64_t id,
                                              std::shared_ptr<device::Device>) override {
        record(added, id);
        co_return answer();
    }
    asio::awaitable<void> RemoveDevice(std::int64_t id) override {
        record(removed, id);
        co_return;
    }
    asio::awaitable<common::Status> RestartDeviceByID(std::int64_t id) override {
        record(restarted, id);
        co_return answer();
    }

    // Ids in `failing` answer the miner's refusal; ids in `silent` answer after 5 s.
    asio::awaitable<common::Status> RunCommand(std::int64_t id,
                                               interfaces::ControlRequest command) override {
        {
            // The lock's block ends before the first co_await: a coroutine may resume on another
            // thread, and a mutex must be unlocked by the thread that locked it.
            std::lock_guard lock(mutex_);
            commands.emplace_back(id, command);
        }
        // The wait is a timer on the coroutine's executor, so it occupies no loop thread. An id in
        // both sets waits 5 s and then fails.
        if (silent.contains(id)) {
            asio::steady_timer wait(co_await asio::this_coro::executor, std::chrono::seconds(5));
            co_await wait.async_wait(asio::use_awaitable);
        }
        if (failing.contains(id)) {
            co_return common::fail("refused by the miner");
        }
        co_return common::ok();
    }
    std::vector<std::pair<std::int64_t, interfaces::ControlRequest>> commandsRun() const {
        std::lock_guard lock(mutex_);
        return commands;
    }

    server::LiveReport Live() const override {
        std::lock_guard lock(mutex_);
        return report;
    }
    void setReport(server::LiveReport next) {
        std::lock_guard lock(mutex_);
        report = std::move(next);
    }

    // Pass the member itself, as in calls(added): the reference is first read under the lock, so
    // the copy is consistent while requests still run.
    std::vector<std::int64_t> calls(const std::vector<std::int64_t>& list) const {
        std::lock_guard lock(mutex_);
        return list;
    }

    std::vector<std::int64_t> added, removed, restarted;
    std::vector<std::pair<std::int64_t, interfaces::ControlRequest>> commands;
    std::set<std::int64_t> failing, silent;  // set before the service starts
    std::atomic<bool> refuse{false};
    std::atomic<bool> closing{false};  // every call fails as a controller closing with its cycle

  private:
    server::LiveReport report;
    void record(std::vector<std::int64_t>& list, std::int64_t id) {
        std::lock_guard lock(mutex_);
        list.push_back(id);
    }
    // `closing` wins over `refuse`: with both set the answer is kControllerClosed. RunCommand does
    // not come through here; its outcome depends on `failing` and `silent`.
    common::Status answer() const {
        if (closing) {
            return common::fail(server::kControllerClosed);
        }
        return refuse ? common::Status(common::fail("refused by the stand-in")) : common::ok();
    }
    mutable std::mutex mutex_;
};

class ServiceTest : public testing::Test {
  protected:
    // A derived fixture calls this first, since `deps` and the store are empty until it has run.
    void SetUp() override {
        store = database::NewDatabaseConnector(log.dir(), "./devices.db");
        ASSERT_FALSE(store->openError());
        deps.store = store.get();
        // The member is read at each call, so a test that assigns another controller changes what
        // later calls get.
        deps.controller = [this] { return controller; };
        deps.requestRestart = [this] { ++restarts; };
        deps.logFile = log.file();
        deps.loop = loop.executor();
        deps.sessions = &sessions;
        deps.blocking = &loop.blocking();
    }
    // The service goes here rather than with the fixture: fatalMutex and fatals are declared after
    // `service`, so they would be destroyed before it while its fatal callback still uses them.
    void TearDown() override { service.reset(); }

    // Starts the service with `deps` and `options` on a free loopback port; fatal failures are
    // recorded.
    void start(const std::string& host = "127.0.0.1",
               std::chrono::milliseconds shutdownLimit = std::chrono::seconds(5)) {
        // A copy, so `options` keeps what the test set; the shutdown limit and the fatal callback
        // are replaced on each start.
        auto chosen = options;
        chosen.shutdownLimit = shutdownLimit;
        chosen.fatal = [this](const std::string& text) {
            std::lock_guard lock(fatalMutex);
            fatals.push_back(text);
        };
        // The old service is gone before the new one is built on the same store, sessions and
        // loop.
        service.reset();
        service = std::make_unique<server::Service>(deps, chosen);
        // Port 0 lets the system choose, so the port can differ after each start and has to be
        // read from service->port().
        service->Run(host + ":0");
    }

    httplib::Client client(const std::string& host = "127.0.0.1") const {
        httplib::Client c(host, service->port());
        c.set_read_timeout(120, 0);
        return c;
    }

    // Each call opens its own client and connection, so several threads can call this at once.
    httplib::Result get(const std::string& path, const httplib::Headers& headers = {}) const {
        return client().Get(path, headers);
    }
    httplib::Result send(const std::string& method, const std::string& path,
                         const std::string& body, const httplib::Headers& headers = {}) const {
        auto c = client();
        if (method == "POST") {
            return c.Post(path, headers, body, "application/json");
        }
        if (method == "PATCH") {
            return c.Patch(path, headers, body, "application/json");
        }
        if (method == "PUT") {
            return c.Put(path, headers, body, "application/json");
        }
        // Whatever is not POST, PATCH or PUT goes out as DELETE, a misspelt method included.
        return c.Delete(path, headers, body, "application/json");
    }

    void storeToken(const std::string& key, const std::string& name = "North Farm") {
        ASSERT_TRUE(store->InsertToken(key, name));
    }

    std::vector<std::string> fatalTexts() {
        std::lock_guard lock(fatalMutex);
        return fatals;
    }

    // Members are destroyed in reverse order, so the directory that holds the database file is
    // declared before the store and outlives it.
    test_support::LogCapture log;
    Loop loop;
    std::unique_ptr<database::Connector> store;
    server::Sessions sessions;
    std::shared_ptr<StandInController> controller = std::make_shared<StandInController>();
    std::atomic<int> restarts{0};
    server::Dependencies deps;
    server::ServiceOptions options;
    std::unique_ptr<server::Service> service;
    std::mutex fatalMutex;
    std::vector<std::string> fatals;
};

}  // namespace server_test
