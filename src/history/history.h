#pragma once

// What the agent remembers of its miners: per miner the last 24 hours at one point a minute
// (hash rate, hottest chip, power, slowest fan, state) and when it last answered, and the
// farm's totals per algorithm over the same window. In memory; the store keeps a copy of each
// minute (minute_codec.h) from which a new process restores it.
//
// Thread safety: every member may be called from any thread (one mutex, held inside calls).

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/ring.h"

namespace history {

// A miner's state in a minute. Gap: no point was taken (the agent was not running, or the
// miner was not managed yet).
enum class State : std::uint8_t {
    Gap = 0,
    Hashing,
    Sleeping,
    Degraded,
    Offline,
    InvalidCredentials,
    Ok,  // answering, not judged further: only in minutes stored by earlier builds
};

// "hashing", "sleeping", "degraded", "offline", "invalid_credentials", "ok"; "" for a gap.
std::string_view stateName(State state);
// The state of a name above; Gap for any other text.
State stateFromName(std::string_view name);

// 12 bytes: 1,440 of them per miner.
struct MinerPoint {
    float rateHs = 0;             // hashes per second
    std::int16_t maxChipC = 0;    // hottest chip, °C (0: no reading)
    std::uint16_t powerW = 0;     // boards' consumption, W
    std::uint16_t minFanRpm = 0;  // slowest fan (0: no fans reported)
    State state = State::Gap;

    static MinerPoint gap() { return {}; }
    bool isGap() const { return state == State::Gap; }
    bool operator==(const MinerPoint&) const = default;
};

struct TotalsPoint {
    float rateHs = 0;
    float powerW = 0;
    std::uint16_t miners = 0;   // managed miners of the algorithm
    std::uint16_t hashing = 0;  // of them, answering with a rate above zero
    bool filled = false;

    static TotalsPoint gap() { return {}; }
    bool isGap() const { return !filled; }
    bool operator==(const TotalsPoint&) const = default;
};

struct MinerSample {
    std::int64_t id = 0;
    MinerPoint point;
    std::int64_t lastSeenMs = 0;  // when the miner last answered (ms since the epoch); 0: never
    bool operator==(const MinerSample&) const = default;
};

struct TotalsSample {
    std::string algorithm;  // "" when the miners' algorithm is not known
    double rateHs = 0;
    double powerW = 0;
    int miners = 0;
    int hashing = 0;
    bool operator==(const TotalsSample&) const = default;
};

// Everything recorded for one minute.
struct Minute {
    std::int64_t minute = 0;  // minutes since the epoch
    std::vector<MinerSample> miners;
    std::vector<TotalsSample> totals;
    bool operator==(const Minute&) const = default;
};

template <class Point>
struct Series {
    std::int64_t firstMinute = 0;  // the minute of points[0]
    std::vector<Point> points;     // one per minute, gaps included
};

class History {
  public:
    // Records the minute's points. A miner or an algorithm with no point in the last 24 hours
    // is forgotten.
    void record(const Minute& minute);

    // The minutes `from` to `to` (inclusive) of one miner; nothing for a miner never recorded.
    std::optional<Series<MinerPoint>> miner(std::int64_t id, std::int64_t from,
                                            std::int64_t to) const;
    // The same minutes of the farm's totals, per algorithm.
    std::map<std::string, Series<TotalsPoint>> farm(std::int64_t from, std::int64_t to) const;
    // When the miner last answered, as recorded; 0 when never.
    std::int64_t lastSeenMs(std::int64_t id) const;
    // The newest minute recorded; 0 while nothing was.
    std::int64_t newestMinute() const;

    // Memory held by the rings (points only; the maps' nodes add some 100 bytes a miner).
    std::size_t bytes() const;
    std::size_t miners() const;

  private:
    struct MinerHistory {
        Ring<MinerPoint> ring;
        std::int64_t lastSeenMs = 0;
    };

    mutable std::mutex mu_;
    std::map<std::int64_t, MinerHistory> miners_;
    std::map<std::string, Ring<TotalsPoint>> totals_;
    std::int64_t newest_ = 0;
};

}  // namespace history
