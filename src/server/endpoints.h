#pragma once

// The handlers of the local API. Each runs on a request thread of the service, may block it
// (store calls, waits for coroutine work on the loop) and answers through the renderer.
// Handlers share the store, the controller and the cloud's miner-types cache and take no lock
// of their own; the only state here is the restart and scan flags and the listen address.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "server/renderer.h"
#include "server/scan_job.h"
#include "server/seams.h"

namespace server {

class Endpoints {
  public:
    explicit Endpoints(Dependencies deps);

    // The address the service listens on, for the port check of a settings update.
    void setListenAddress(std::string host, int port) {
        listenHost_ = std::move(host);
        listenPort_ = port;
    }

    // Open.
    void authorization(Exchange& exchange);
    // Gated.
    void listDevices(Exchange& exchange);
    void scanNetwork(Exchange& exchange);
    void appendDevices(Exchange& exchange);
    void removeDevice(Exchange& exchange);
    void getDeviceTypes(Exchange& exchange);
    void updatePassword(Exchange& exchange);
    void listTokens(Exchange& exchange);
    void removeToken(Exchange& exchange);
    void getConfig(Exchange& exchange);
    void updateConfig(Exchange& exchange);
    void readLog(Exchange& exchange);
    void liveState(Exchange& exchange);
    void startScan(Exchange& exchange);
    void scanProgress(Exchange& exchange);
    void cancelScan(Exchange& exchange);
    void readLogPage(Exchange& exchange);
    void consoleSettings(Exchange& exchange);
    void metrics(Exchange& exchange);
    void minerDetail(Exchange& exchange);
    void deviceCommand(Exchange& exchange);
    void minerHistory(Exchange& exchange);
    void farmHistory(Exchange& exchange);

    const Dependencies& deps() const { return deps_; }

  private:
    std::shared_ptr<Controller> controller() const;
    // The last scan job started here; none: answers 404 and gives null.
    std::shared_ptr<ScanJob> lastScanJob(Exchange& exchange);
    // The controller's report (the stored miners between cycles), each miner's last answer
    // kept from the history when this controller has not heard from it yet.
    LiveReport liveReport() const;
    LiveReport controllerReport() const;
    void keepLastSeen(LiveReport& report) const;
    // The cloud link as the agent's exchanges found it; asks the cloud in the background when
    // nothing has for a while.
    CloudLinkState cloudLink() const;

    Dependencies deps_;
    std::shared_ptr<RegistrationQueue> registrations_;
    std::string listenHost_;
    int listenPort_ = 0;
    // Set by the settings update that asked for a restart: this service is about to close.
    std::atomic<bool> restarting_{false};
    // Set while a scan runs (either kind); a scan job clears it when it ends.
    std::shared_ptr<std::atomic<bool>> scanning_ = std::make_shared<std::atomic<bool>>(false);
    // Set while a background check of the cloud link runs.
    std::shared_ptr<std::atomic<bool>> linkProbe_ = std::make_shared<std::atomic<bool>>(false);
    // The last scan job started here.
    std::mutex jobMu_;
    std::shared_ptr<ScanJob> job_;
    std::int64_t lastJobId_ = 0;
};

}  // namespace server
