#pragma once

// The local web service in the shell's run cycles: fills the cycle's startServer and closeServer
// seams and hands the service the store, the event loop, the blocking pool, the restart signal,
// the log file, the device layer, the port scan and the cloud REST client.

#include <filesystem>
#include <memory>

#include "cmd/cycles.h"
#include "platform/build_settings.h"
#include "server/web_service.h"

namespace cmd {

class ControllerWiring;
class Shell;

class WebWiring {
  public:
    WebWiring(std::filesystem::path logFile, platform::BuildSettings settings);
    ~WebWiring();

    // Fills the server seams; they may run only after attach().
    void plugInto(CycleSeams& seams);
    // Binds the service to the shell's loop, pool, store and restart signal, and to the current
    // controller of `controllers` (before Shell::run; both outlive the service).
    void attach(Shell& shell, const ControllerWiring& controllers);

  private:
    std::filesystem::path logFile_;
    platform::BuildSettings settings_;
    std::unique_ptr<server::CloudApi> cloud_;
    std::unique_ptr<server::DeviceLayer> devices_;
    std::unique_ptr<server::NetworkScanner> scanner_;
    std::unique_ptr<server::WebService> web_;
};

}  // namespace cmd
