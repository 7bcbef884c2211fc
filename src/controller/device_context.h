#pragma once

// `deviceContext`: one managed device as the controller keeps it, under the MAC address it was
// stored with. A context lives through many runs: each restart cancels the current run (its
// stop signal) and starts a new one with a fresh signal and wait group, under the same key.
//
// Thread safety: every member may be called from any thread; the lock is held only inside the
// calls, never across a wait.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "common/async.h"
#include "controller/live_records.h"
#include "controller/stop_signal.h"
#include "controller/wait_group.h"
#include "database/records.h"
#include "device/device.h"
#include "transport/server_transport.h"

namespace controller {

// One run of a context: what its routines were started with. The routines keep their own copy,
// so a restart never hands a finishing routine the next run's signal or wait group.
struct DeviceRun {
    std::shared_ptr<StopSignal> stop;
    std::shared_ptr<WaitGroup>
        routines;  // counts the five routines; the reconnection is not counted
    std::shared_ptr<device::Device> device;  // null while the driver is not built
};

class DeviceContext {
  public:
    // `live` is the device's record of collections, which outlives the context.
    DeviceContext(database::Device info, asio::any_io_executor executor,
                  std::shared_ptr<LiveRecord> live = std::make_shared<LiveRecord>())
        : mac_(info.MacAddress),
          info_(std::move(info)),
          live_(std::move(live)),
          executor_(std::move(executor)) {
        run_ = freshRun();
    }

    // The key: the stored MAC address, as stored when the context was made.
    const std::string& key() const { return mac_; }
    // The device's loop: its driver, routines and links live there.
    const asio::any_io_executor& executor() const { return executor_; }

    database::Device info() const {
        std::lock_guard lock(mu_);
        return info_;
    }
    void setInfo(database::Device info) {
        std::lock_guard lock(mu_);
        info_ = std::move(info);
    }
    void setIP(std::string ip) {
        std::lock_guard lock(mu_);
        info_.IP = std::move(ip);
    }
    void setCorrectPassword(bool correct) {
        std::lock_guard lock(mu_);
        if (info_.CorrectPassword != correct) {
            live_->recordCredentialsChange(std::chrono::system_clock::now());
        }
        info_.CorrectPassword = correct;
    }

    // The publish connection of the current run and its channel, shared with the command
    // routine.
    transport::PublishTarget publishTarget() const {
        std::lock_guard lock(mu_);
        return publish_;
    }
    void setPublishTarget(transport::PublishTarget target) {
        std::lock_guard lock(mu_);
        publish_ = std::move(target);
    }

    // What the collections of any run showed; kept across restarts, while the driver is not
    // built and across controllers, so a miner that went away still shows when it was last seen.
    device::LiveSnapshot live() const { return live_->view().last; }
    device::DeviceLive liveView() const { return live_->view(); }
    void setLive(device::LiveSnapshot live) { live_->record(std::move(live)); }
    // The driver could not be built: the miner counts as not answering from now on.
    void setUnreachable() { live_->recordUnreachable(std::chrono::system_clock::now()); }
    // When a collection last got an answer from the miner; the epoch when none did yet.
    std::chrono::system_clock::time_point lastAnswered() const {
        return live_->view().lastAnswered;
    }
    // Collections the miner did not answer.
    std::int64_t unanswered() const { return live_->view().unanswered; }

    DeviceRun run() const {
        std::lock_guard lock(mu_);
        return run_;
    }
    // Cancels the current run.
    void cancel() { run().stop->cancel(); }
    // Starts a new run with a fresh signal and an empty wait group; returns it.
    DeviceRun renew() {
        std::lock_guard lock(mu_);
        run_ = freshRun();
        return run_;
    }
    void setDevice(std::shared_ptr<device::Device> device) {
        std::lock_guard lock(mu_);
        run_.device = std::move(device);
    }

  private:
    DeviceRun freshRun() const {
        return {std::make_shared<StopSignal>(executor_), std::make_shared<WaitGroup>(executor_),
                nullptr};
    }

    const std::string mac_;
    mutable std::mutex mu_;
    database::Device info_;
    transport::PublishTarget publish_;
    DeviceRun run_;
    const std::shared_ptr<LiveRecord> live_;
    const asio::any_io_executor executor_;
};

}  // namespace controller
