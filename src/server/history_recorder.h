#pragma once

// Keeps the miners' history as the process runs: once a step (a minute) it takes a point of
// every managed miner and the farm's totals from the controller's kept snapshots, records them
// in memory and writes that one minute to the store; at its start it restores the last 24
// hours from the store. It lives as long as the process, across the shell's cycles; while no
// controller runs, no point is taken (those minutes read as gaps).

#include <chrono>
#include <functional>
#include <memory>

#include "common/async.h"
#include "history/history.h"
#include "server/seams.h"

namespace server {

// One minute's points of the miners in `report`, judged at `now`.
history::Minute sampleMinute(const LiveReport& report, std::int64_t minute,
                             std::chrono::system_clock::time_point now);

class HistoryRecorder {
  public:
    // `step`: a minute, shorter only in tests.
    HistoryRecorder(std::function<database::Connector*()> store, asio::thread_pool* blocking,
                    std::chrono::milliseconds step = std::chrono::minutes(1));

    const history::History& history() const { return history_; }
    std::chrono::milliseconds step() const { return step_; }
    // The step of `at` (steps since the epoch).
    std::int64_t stepOf(std::chrono::system_clock::time_point at) const;

    // Blocking (store reads and writes): on the blocking pool.
    // Reads the store's last 24 hours into memory; answers how many minutes it restored.
    std::size_t restore();
    // Records the step's points and writes them to the store.
    void takePoints(const LiveReport& report, std::chrono::system_clock::time_point now);

    // Restores, then takes points at every step's end until the loop stops. `report` gives
    // nothing while no controller runs.
    asio::awaitable<void> run(std::function<std::optional<LiveReport>()> report);

  private:
    std::function<database::Connector*()> store_;
    asio::thread_pool* blocking_;
    std::chrono::milliseconds step_;
    history::History history_;
};

}  // namespace server
