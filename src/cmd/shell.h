#pragma once

#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "cmd/cycles.h"
#include "cmd/restart_channel.h"
#include "common/async.h"
#include "database/connector.h"
#include "platform/browser.h"
#include "platform/build_config.h"
#include "platform/build_settings.h"
#include "ui/tray/tray.h"

namespace cmd {

// The build's version text, printed at start and appended to every log line.
inline constexpr const char* Version = platform::build::kVersion;

struct ShellOptions {
    std::filesystem::path supportDir;  // holds the database and the log
    bool headless = false;             // no status-bar menu, pages are logged instead of opened
    platform::BuildSettings settings;
};

// The application shell: owns the event loop (a few threads), the blocking pool, the status-bar
// menu, the store and the restart signal, and runs the cycles.
class Shell {
  public:
    explicit Shell(ShellOptions options, CycleSeams seams = {});
    ~Shell();

    asio::any_io_executor executor() { return io_.get_executor(); }
    asio::thread_pool& pool() { return pool_; }
    RestartChannel& restartChannel() { return restart_; }
    const platform::BuildSettings& settings() const { return options_.settings; }

    // Replace the tray or the browser opener chosen by run() (before run()).
    void setTray(std::unique_ptr<tray::Tray> tray) { tray_ = std::move(tray); }
    void setBrowser(std::unique_ptr<platform::Browser> browser) { browser_ = std::move(browser); }
    // The store main opened and checked (before run()); without one the shell opens it itself.
    void setStore(std::unique_ptr<database::Connector> store) { store_ = std::move(store); }
    // The process's store: set before the first cycle starts, and kept until the process ends.
    database::Connector* store() const { return store_.get(); }

    // Runs the status bar on the calling (main) thread and everything else on the event loop.
    // Never returns: "Quit" ends the process with status 1, SIGINT/SIGTERM with status 0, and a
    // failure escaping any task through the recovery guard with status 1.
    [[noreturn]] void run();

  private:
    void onReady();
    [[noreturn]] void onExit(int signal);
    asio::awaitable<void> ready();

    ShellOptions options_;
    CycleSeams seams_;
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
    asio::thread_pool pool_{2};
    RestartChannel restart_{io_.get_executor()};
    std::unique_ptr<tray::Tray> tray_;
    std::unique_ptr<platform::Browser> browser_;
    std::unique_ptr<database::Connector> store_;
    std::vector<std::thread> loop_threads_;
};

}  // namespace cmd
