#pragma once

#include <filesystem>
#include <memory>

#include "cmd/cycles.h"
#include "cmd/restart_channel.h"
#include "common/async.h"
#include "common/event_loops.h"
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
    std::size_t eventLoops = 0;  // 0: one per CPU the agent may run on
};

// The application shell: owns the event loops (one thread each; loop 0 runs the cycles, the web
// service and the cloud link, and every loop takes a share of the devices), the blocking pool,
// the status-bar menu, the store and the restart signal, and runs the cycles.
class Shell {
  public:
    explicit Shell(ShellOptions options, CycleSeams seams = {});
    ~Shell();

    asio::any_io_executor executor() { return loops_.executor(0); }
    common::EventLoops& loops() { return loops_; }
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
    common::EventLoops loops_;
    asio::thread_pool pool_{2};
    RestartChannel restart_{loops_.executor(0)};
    std::unique_ptr<tray::Tray> tray_;
    std::unique_ptr<platform::Browser> browser_;
    std::unique_ptr<database::Connector> store_;
};

}  // namespace cmd
