#pragma once

// What the controller knows of each device's collections, by device identifier, kept apart from
// the contexts: a restart of a context, and a new controller after a settings save, pick up the
// record where the last one left it, so "last seen" and the state's start survive both.
//
// Thread safety: every member may be called from any thread.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "device/live_state.h"

namespace controller {

// One device's record: the collections' part of its device::DeviceLive (last, lastAnswered,
// unanswered, condition and since when, credentialsSince); the rest stays empty.
class LiveRecord {
  public:
    // After a collection.
    void record(device::LiveSnapshot live);
    // The driver could not be built: the miner did not answer, from `at` on.
    void recordUnreachable(std::chrono::system_clock::time_point at);
    // The stored credentials flag changed at `at`.
    void recordCredentialsChange(std::chrono::system_clock::time_point at);
    device::DeviceLive view() const;

  private:
    void enter(device::Condition condition, std::chrono::system_clock::time_point at);

    mutable std::mutex mu_;
    device::DeviceLive view_;
};

// The records of every managed device.
class LiveRecords {
  public:
    // The record of device `id`, made empty the first time.
    std::shared_ptr<LiveRecord> of(std::int64_t id);
    // A removed device: its record goes.
    void forget(std::int64_t id);

  private:
    std::mutex mu_;
    std::map<std::int64_t, std::shared_ptr<LiveRecord>> records_;
};

}  // namespace controller
