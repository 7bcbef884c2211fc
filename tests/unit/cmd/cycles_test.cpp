#include "cmd/cycles.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "cmd/recovery.h"
#include "cmd/shell.h"
#include "support/log_capture.h"
#include "ui/tray/headless_tray.h"

namespace {

using namespace std::chrono_literals;
using test_support::LogCapture;

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Stands in for the desktop's browser: records every page asked for.
class RecordingBrowser final : public platform::Browser {
  public:
    common::Status open(const std::string& url) override {
        std::lock_guard lock(mutex_);
        urls_.push_back(url);
        if (!failing_.empty() && url.ends_with(failing_)) {
            return common::fail("no browser here");
        }
        return {};
    }
    std::vector<std::string> urls() const {
        std::lock_guard lock(mutex_);
        return urls_;
    }
    void failOn(std::string suffix) {
        std::lock_guard lock(mutex_);
        failing_ = std::move(suffix);
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> urls_;
    std::string failing_;
};

// Stand-ins for the device controller and the web service: record what the cycle asks of them.
class StandIns {
  public:
    cmd::CycleSeams seams() {
        return {
            .startController = [this](const database::Config& config) -> asio::awaitable<void> {
                record("controller start port " + std::to_string(config.Port));
                co_return;
            },
            .closeController = [this]() -> asio::awaitable<void> {
                record("controller close");
                co_return;
            },
            .startServer = [this](const std::string& address) -> asio::awaitable<void> {
                record("server start " + address);
                co_return;
            },
            .closeServer = [this]() -> asio::awaitable<void> {
                record("server close");
                co_return;
            },
        };
    }
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

  private:
    void record(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

class CyclesTest : public testing::Test {
  protected:
    void start() {
        menu.emplace(cmd::initTray(tray, browser, pool));
        cycles.emplace(*store, *menu, browser, restart, pool, standIns.seams());
        asio::co_spawn(io, cycles->runForever(), [](std::exception_ptr failure) {
            if (failure) {
                std::rethrow_exception(failure);
            }
        });
        for (int i = 0; i < 2; ++i) {
            threads.emplace_back([this] { io.run(); });
        }
    }
    void TearDown() override {
        io.stop();
        threads.clear();
        pool.join();
    }
    void exec(const std::string& sql) {
        SQLite::Database db(log.dir() / "devices.db", SQLite::OPEN_READWRITE);
        db.exec(sql);
    }
    std::size_t count(const std::string& message) const {
        const auto messages = log.messages();
        return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), message));
    }
    bool urlsAre(std::size_t n) {
        return waitFor([&] { return browser.urls().size() == n; });
    }

    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    LogCapture log;
    std::unique_ptr<database::Connector> store =
        database::NewDatabaseConnector(log.dir(), "./devices.db");
    asio::thread_pool pool{2};
    tray::HeadlessTray tray{io.get_executor()};
    RecordingBrowser browser;
    cmd::RestartChannel restart{io.get_executor()};
    StandIns standIns;
    std::optional<cmd::TrayMenu> menu;
    std::optional<cmd::Cycles> cycles;
    std::vector<std::jthread> threads;
};

TEST_F(CyclesTest, RestartSignalStopsEverythingAndStartsAgainWithFreshSettings) {
    start();
    ASSERT_TRUE(waitFor([&] { return standIns.events().size() == 2; }));
    ASSERT_TRUE(urlsAre(1));
    EXPECT_EQ(browser.urls()[0], "http://127.0.0.1:8081/add");
    ASSERT_TRUE(waitFor([&] { return count("Running server on host 127.0.0.1, on port 8081"); }));

    auto changed = database::defaultConfig();
    changed.Port = 9090;
    changed.NetworkLocalListing = false;
    ASSERT_TRUE(store->UpdateConfig(changed));
    restart.send(true);  // returns once the shell has taken it

    ASSERT_TRUE(waitFor([&] { return count("Running server on host 0.0.0.0, on port 9090"); }));
    EXPECT_EQ(standIns.events(),
              (std::vector<std::string>{
                  "controller start port 8081", "server start 127.0.0.1:8081", "controller close",
                  "server close", "controller start port 9090", "server start 0.0.0.0:9090"}));
    // Every cycle opens "/add" on its listen host.
    ASSERT_TRUE(urlsAre(2));
    EXPECT_EQ(browser.urls()[1], "http://0.0.0.0:9090/add");

    std::vector<std::string> cycleLines;
    for (const auto& message : log.messages()) {
        if (!message.starts_with("GetConfig") && !message.starts_with("Database opened") &&
            !message.starts_with("the migration")) {
            cycleLines.push_back(message);
        }
    }
    EXPECT_EQ(cycleLines, (std::vector<std::string>{
                              "Vetra.Hub controller started",
                              "Running server on host 127.0.0.1, on port 8081",
                              "Vetra.Hub controller stopped",
                              "Server stopped",
                              "Tray stopped",
                              "Vetra.Hub controller started",
                              "Running server on host 0.0.0.0, on port 9090",
                          }));

    // The new cycle's menu links use the new port, always on 127.0.0.1.
    const std::pair<const char*, const char*> links[] = {
        {"Show miners", "http://127.0.0.1:9090/miners"},
        {"Show logs", "http://127.0.0.1:9090/log"},
        {"Add", "http://127.0.0.1:9090/add"},
    };
    std::size_t opened = 2;
    for (const auto& [title, url] : links) {
        tray.item(title)->click();
        ASSERT_TRUE(urlsAre(++opened)) << title;
        EXPECT_EQ(browser.urls().back(), url);
    }
}

TEST_F(CyclesTest, PageThatCannotBeOpenedIsLoggedAndTheMenuGoesOn) {
    browser.failOn("/log");
    start();
    ASSERT_TRUE(urlsAre(1));
    tray.item("Show logs")->click();
    ASSERT_TRUE(waitFor([&] { return count("no browser here") == 1; }));
    EXPECT_TRUE(log.lines().back().starts_with("[ERROR]"));
    tray.item("Show miners")->click();
    ASSERT_TRUE(urlsAre(3));
    EXPECT_EQ(browser.urls().back(), "http://127.0.0.1:8081/miners");
}

TEST_F(CyclesTest, SettingsThatCannotBeReadFallBackToTheDefaults) {
    for (const char* damage : {"DELETE FROM configs", "DROP TABLE configs"}) {
        exec(damage);
    }
    start();
    ASSERT_TRUE(waitFor([&] { return standIns.events().size() == 2; }));
    EXPECT_EQ(standIns.events()[1], "server start 127.0.0.1:8081");
    EXPECT_EQ(count("Don't have config"), 1U);
    EXPECT_EQ(count("database GetConfigBD no such table: configs"), 1U);
}

TEST_F(CyclesTest, QuitEndsTheMenuLoopAndTheTray) {
    int exitSignal = -1;
    std::jthread clicker([&] {
        if (waitFor([&] { return count("Running server on host 127.0.0.1, on port 8081") == 1; })) {
            tray.item("Quit")->click();
        }
    });
    tray.run([&] { start(); }, [&](int signal) { exitSignal = signal; });
    EXPECT_EQ(exitSignal, 0);
    EXPECT_EQ(count("Tray stopped"), 0U);
}

// The whole shell in a child process: a headless tray whose "Quit" the test clicks.
class ShellDeathTest : public testing::Test {
  protected:
    void SetUp() override { log.stopFlushingThread(); }

    [[noreturn]] void runShell(cmd::CycleSeams seams, const char* clickWhen) {
        cmd::Shell shell({.supportDir = log.dir(), .headless = true}, std::move(seams));
        auto headless = std::make_unique<tray::HeadlessTray>(shell.executor());
        auto* tray = headless.get();
        shell.setTray(std::move(headless));
        shell.setBrowser(std::make_unique<RecordingBrowser>());
        std::thread([this, tray, clickWhen] {
            if (waitFor([&] { return log.contains(clickWhen); })) {
                tray->item("Quit")->click();
            }
        }).detach();
        shell.run();
    }

    LogCapture log;
    StandIns standIns;
};

TEST_F(ShellDeathTest, QuitEndsTheProcessWithStatusOne) {
    EXPECT_EXIT(runShell(standIns.seams(), "Running server on host 127.0.0.1, on port 8081"),
                testing::ExitedWithCode(1), "");
    EXPECT_TRUE(log.contains("Vetra.Hub controller started"));
}

TEST_F(ShellDeathTest, FailureEscapingATaskIsRecoveredLoggedAndEndsWithStatusOne) {
    auto seams = standIns.seams();
    seams.startController = [](const database::Config&) -> asio::awaitable<void> {
        throw std::runtime_error("controller exploded");
        co_return;
    };
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EXIT(runShell(std::move(seams), "never logged"), testing::ExitedWithCode(1), "");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1s);
    const auto text = log.text();
    EXPECT_NE(text.find("[ERROR]"), std::string::npos) << text;
    // One entry, one line: the stack trace's line feeds show escaped.
    EXPECT_NE(text.find("]: -  Recovered in main: controller exploded\\nStack trace:\\n"),
              std::string::npos)
        << text;
}

}  // namespace
