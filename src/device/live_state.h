#pragma once

// What one state collection showed at a glance: whether the miner answered and its headline
// readings. The device makes one after every collection and hands it out as an immutable
// snapshot, so the local service and /metrics read the last one without asking the miner.
// Below, what the controller makes of those snapshots for the local service: one record a
// device, and the report of them all.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/device_state.h"

namespace device {

struct LiveState {
    // The miner answered its model reading, as the firmware its driver speaks to (other firmware
    // at the address may still answer a reading or two). A switched-off or unreachable miner
    // still yields a collection, made of fallbacks.
    bool answered = false;
    std::chrono::system_clock::time_point collectedAt;  // when the collection ended
    std::chrono::milliseconds duration{0};              // how long it took
    int failedReadings = 0;                             // readings that fell back
    std::string model;
    std::string firmware;
    double hashRate = 0;                  // the boards' rates summed, in the driver's unit (GH/s)
    std::optional<double> maxChipTemp;    // the hottest chip or board chip reading, °C
    std::vector<std::int64_t> chipTemps;  // per board
    std::vector<std::int64_t> fans;       // RPM
    double power = 0;                     // the boards' consumption summed, W
    std::string activePool;               // URL of the pool in use, empty when none
    // The whole collection this snapshot sums up (boards, chips, pools, logs), for the
    // console's page of one miner; shared with the device, never copied.
    std::shared_ptr<const DeviceState> state;
    // How the miner mines, as the firmware tells it.
    bool mining = true;                 // false: it reports its mining stopped
    bool boardsKnown = false;           // the boards were read (the two counts below hold)
    int boardsReported = 0;             // boards the miner lists (its own count where it has one)
    int boardsHashing = 0;              // of those, the ones with a rate above zero
    std::optional<double> nominalRate;  // the firmware's own ideal total, unit of `hashRate`
};

// What a collection says of the miner, for the operator: hashing; sleeping (it answers and says
// its mining stopped, or every board it lists runs at zero); degraded (a board it lists is dead
// or missing, or its rate is below 80 % of its own nominal rate); or no answer at all.
enum class Condition { Hashing, Sleeping, Degraded, Unanswered };

// Below this share of its own nominal rate a miner counts as degraded.
inline constexpr double kDegradedRateShare = 0.8;

// (Inline: the local service judges snapshots without linking the device layer.)
inline Condition conditionOf(const LiveState& live) {
    if (!live.answered) {
        return Condition::Unanswered;
    }
    // A miner whose boards could not be read is taken at its word that it mines.
    if (!live.mining || (live.boardsKnown && live.boardsHashing == 0)) {
        return Condition::Sleeping;
    }
    if (live.boardsHashing < live.boardsReported) {
        return Condition::Degraded;
    }
    if (live.nominalRate && *live.nominalRate > 0 &&
        live.hashRate < kDegradedRateShare * *live.nominalRate) {
        return Condition::Degraded;
    }
    return Condition::Hashing;
}

using LiveSnapshot = std::shared_ptr<const LiveState>;

// One managed device as its controller last saw it (no miner is asked): who it is, whether it
// runs, and what its collections showed so far. The controller keeps the collections' part
// across the device's restarts and across controllers (controller::LiveRecord) and adds the
// rest when it reports.
struct DeviceLive {
    std::int64_t id = 0;
    std::string ip;
    std::string mac;
    std::string model;  // the stored miner type code
    bool correctPassword = false;
    bool running = false;      // the driver is built and the routines run
    bool cloudLinked = false;  // its publish connection is up
    LiveSnapshot last;         // null before the first collection
    std::chrono::system_clock::time_point lastAnswered{};  // epoch: never
    std::int64_t unanswered = 0;                           // collections the miner did not answer
    // What the collections (or a failed driver build) said of the miner, and since when.
    std::optional<Condition> condition;
    std::chrono::system_clock::time_point conditionSince{};
    // When the stored credentials flag last changed; unset when not since the start.
    std::optional<std::chrono::system_clock::time_point> credentialsSince;
};

// Every managed device and the controller's counters since it started.
struct LiveReport {
    std::vector<DeviceLive> devices;
    std::chrono::milliseconds period{5000};  // the publication period
    std::int64_t publications = 0;           // payloads published on the real-time channel
    std::int64_t missedPeriods = 0;          // publication periods skipped behind a slow collection
    std::int64_t collectionErrors = 0;       // collections in which the miner did not answer
};

// The snapshot of a finished collection; it keeps `state`.
LiveSnapshot summarize(std::shared_ptr<const DeviceState> state, bool answered, int failedReadings,
                       std::chrono::system_clock::time_point collectedAt,
                       std::chrono::milliseconds duration);

}  // namespace device
