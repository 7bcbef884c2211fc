#pragma once

// A scan as a job the console can watch and cancel: the addresses are probed on the miner-API
// port, the ones that answer and are not managed yet are identified, each within a deadline of
// its own, and the miners found so far can be read at any time.
//
// The job runs on the agent's event loop (on a strand of its own) and outlives the request
// that started it; its progress is read from request threads under the job's lock.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/async.h"
#include "server/renderer.h"
#include "server/seams.h"

namespace server {

class ScanJob : public std::enable_shared_from_this<ScanJob> {
  public:
    enum class State { Running, Done, Cancelled };

    // `busy` is the service's one-scan-at-a-time flag, already set for this job; the job clears
    // it when it ends. The scanner, device layer and cloud must outlive the job.
    ScanJob(std::int64_t id, std::vector<std::string> addresses,
            std::unordered_set<std::string> managed, NetworkScanner& scanner, DeviceLayer& devices,
            CloudApi& cloud, std::shared_ptr<std::atomic<bool>> busy, ScanJobOptions options);

    void start(asio::any_io_executor loop);
    void cancel() { cancelled_ = true; }
    std::int64_t id() const { return id_; }

    // {"id", "state", "phase", "addresses", "probed", "open", "identified", "timed_out",
    //  "elapsed_ms", "total", "miner_types" (false when the cloud's types could not be read),
    //  "devices": the miners from index `since` on}.
    Json progress(std::size_t since) const;

  private:
    asio::awaitable<void> run();
    asio::awaitable<void> probeAll();
    asio::awaitable<void> identifyAll();
    asio::awaitable<void> identifyOne(std::string address);
    void addDevice(const std::string& address, device::DeviceInfo info, bool timedOut);
    void finish();

    const std::int64_t id_;
    const std::vector<std::string> addresses_;
    const std::unordered_set<std::string> managed_;
    NetworkScanner& scanner_;
    DeviceLayer& layer_;
    CloudApi& cloud_;
    const std::shared_ptr<std::atomic<bool>> busy_;
    const ScanJobOptions options_;
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::atomic<bool> cancelled_{false};

    mutable std::mutex mu_;
    State state_ = State::Running;
    std::string phase_ = "probing";
    std::size_t probed_ = 0;
    std::vector<std::string> open_;  // answered on the miner-API port, not managed
    std::size_t identified_ = 0;
    std::size_t timedOut_ = 0;
    std::vector<Json> found_;  // the miners identified, in that order
    MinerTypes types_;
    bool typesMissing_ = false;  // the cloud's miner types could not be read: no type matched
    std::chrono::steady_clock::time_point ended_{};
};

}  // namespace server
