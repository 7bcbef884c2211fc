#pragma once

#include <functional>
#include <string>

#include "cmd/restart_channel.h"
#include "cmd/tray_menu.h"
#include "common/async.h"
#include "database/connector.h"
#include "platform/browser.h"

namespace cmd {

// What a cycle starts with its settings and stops on restart. The device controller and the
// local web service plug in here; an empty function is a part this build does not have yet.
struct CycleSeams {
    // Creates the cycle's device controller with the cycle's settings, makes it the current one
    // and starts it; returns once it runs in the background.
    std::function<asio::awaitable<void>(const database::Config&)> startController;
    // Closes the current controller: every device context is cancelled; the routines end on
    // their own, and this returns at once.
    std::function<asio::awaitable<void>()> closeController;
    // Starts the local web service on "host:port"; returns once it listens in the background.
    std::function<asio::awaitable<void>(const std::string& address)> startServer;
    // Shuts the web service down gracefully (at most 5 seconds).
    std::function<asio::awaitable<void>()> closeServer;
};

// "127.0.0.1" when the service listens locally only, "0.0.0.0" otherwise.
std::string listenHost(const database::Config& config);

// The shell's run cycles: each reads the settings, runs the menu loop, starts the controller,
// opens the "/add" page, starts the web service, waits for the restart signal and stops
// everything again.
class Cycles {
  public:
    Cycles(database::Connector& store, TrayMenu& menu, platform::Browser& browser,
           RestartChannel& restart, asio::thread_pool& pool, CycleSeams seams)
        : store_(store),
          menu_(menu),
          browser_(browser),
          restart_(restart),
          pool_(pool),
          seams_(std::move(seams)) {}

    asio::awaitable<void> runForever();
    // One cycle, from reading the settings to the end of its menu loop.
    asio::awaitable<void> runOnce();

  private:
    // The settings row, or the defaults when it cannot be read or is missing.
    asio::awaitable<database::Config> readSettings();
    // Everything of the cycle but the menu loop; cancels `context` at its end.
    asio::awaitable<void> serve(CycleContext& context, database::Config config);

    database::Connector& store_;
    TrayMenu& menu_;
    platform::Browser& browser_;
    RestartChannel& restart_;
    asio::thread_pool& pool_;
    CycleSeams seams_;
};

}  // namespace cmd
