#pragma once

// The device controller in the shell's run cycles: fills the cycle's startController and
// closeController seams. Each cycle builds a controller with the settings the cycle read,
// keeps it as the current one (current()) and starts it; a restart closes it.

#include <atomic>
#include <memory>

#include "cmd/cycles.h"
#include "controller/live_records.h"
#include "platform/build_settings.h"
#include "server/seams.h"
#include "transport/server_transport.h"
#include "transport/transport_server.h"

namespace controller {
class DeviceController;
}

namespace cmd {

class Shell;

class ControllerWiring {
  public:
    explicit ControllerWiring(platform::BuildSettings settings);

    // Fills the controller seams; they may run only after attach().
    void plugInto(CycleSeams& seams);
    // Builds the cloud link on the shell's loop and takes its blocking pool (before Shell::run).
    void attach(Shell& shell);
    // The current cycle's controller as the local web service uses it; null before the first
    // cycle. Thread-safe.
    std::shared_ptr<server::Controller> current() const;

  private:
    asio::awaitable<void> start(database::Config settings);

    platform::BuildSettings settings_;
    Shell* shell_ = nullptr;
    std::shared_ptr<transport::ServerTransport> transport_;
    // Outlives the cycles: each cycle's controller starts from what the last one knew.
    std::shared_ptr<controller::LiveRecords> liveRecords_ =
        std::make_shared<controller::LiveRecords>();
    // Replaced at the start of every cycle; read by the web service's request threads.
    std::atomic<std::shared_ptr<controller::DeviceController>> current_;
};

}  // namespace cmd
