/*
 * Holds a ring of minute points per miner and per algorithm under one mutex. Data enters through
 * record, which fills the rings, advances the newest minute and then drops entries that have aged
 * out. The range queries copy points out through slice, so a caller's series is unaffected by
 * later records.
 */
#include "history/history.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace history {
namespace {

// Indexed by the numeric value of State, so the order must follow the enum; the empty first entry
// is Gap's.
constexpr std::array<std::string_view, 7> kStateNames = {
    "", "hashing", "sleeping", "degraded", "offline", "invalid_credentials", "ok"};

template <class Point>
Series<Point> slice(const Ring<Point>& ring, std::int64_t from, std::int64_t to) {
    Series<Point> series{.firstMinute = from, .points = {}};
    // An inverted range gives an empty series; unchecked, its negative length could become a huge
    // reserve. From 100 to 102 gives three points.
    if (to >= from) {
        series.points.reserve(static_cast<std::size_t>(to - from + 1));
        for (auto minute = from; minute <= to; ++minute) {
            series.points.push_back(ring.at(minute));
        }
    }
    return series;
}

std::uint16_t clampedU16(double value) {
    // Written as a negation so that NaN is caught too, since casting it would be undefined. -3
    // gives 0, 12.9 gives 12 and 70000 gives 65535.
    if (!(value > 0)) {
        return 0;
    }
    return static_cast<std::uint16_t>(std::min(value, 65535.0));
}

}  // namespace

std::string_view stateName(State state) {
    const auto index = static_cast<std::size_t>(state);
    return index < kStateNames.size() ? kStateNames[index] : "";
}

State stateFromName(std::string_view name) {
    const auto found = std::ranges::find(kStateNames, name);
    if (name.empty() || found == kStateNames.end()) {
        return State::Gap;
    }
    return static_cast<State>(found - kStateNames.begin());
}

void History::record(const Minute& minute) {
    std::lock_guard lock(mu_);
    for (const auto& sample : minute.miners) {
        auto& miner = miners_[sample.id];
        miner.ring.put(minute.minute, sample.point);
        // The maximum keeps the time from moving backwards when an older minute is recorded late
        // or the sample carries 0.
        miner.lastSeenMs = std::max(miner.lastSeenMs, sample.lastSeenMs);
    }
    for (const auto& total : minute.totals) {
        totals_[total.algorithm].put(minute.minute,
                                     TotalsPoint{.rateHs = static_cast<float>(total.rateHs),
                                                 .powerW = static_cast<float>(total.powerW),
                                                 .miners = clampedU16(total.miners),
                                                 .hashing = clampedU16(total.hashing),
                                                 .filled = true});
    }
    newest_ = std::max(newest_, minute.minute);
    // Forgotten once a whole window has no point of them (a removed miner, a sold type).
    const auto stale = newest_ - kMinutes;
    // With a window of 1440 minutes and newest_ at 10000, stale is 8560: a ring whose newest point
    // is at 8560 goes, one at 8561 stays. The miner's lastSeenMs goes with its ring.
    std::erase_if(miners_, [&](const auto& entry) { return entry.second.ring.newest() <= stale; });
    std::erase_if(totals_, [&](const auto& entry) { return entry.second.newest() <= stale; });
}

std::optional<Series<MinerPoint>> History::miner(std::int64_t id, std::int64_t from,
                                                 std::int64_t to) const {
    std::lock_guard lock(mu_);
    const auto found = miners_.find(id);
    if (found == miners_.end()) {
        return std::nullopt;
    }
    return slice(found->second.ring, from, to);
}

std::map<std::string, Series<TotalsPoint>> History::farm(std::int64_t from, std::int64_t to) const {
    std::lock_guard lock(mu_);
    std::map<std::string, Series<TotalsPoint>> series;
    for (const auto& [algorithm, ring] : totals_) {
        series.emplace(algorithm, slice(ring, from, to));
    }
    return series;
}

std::int64_t History::lastSeenMs(std::int64_t id) const {
    std::lock_guard lock(mu_);
    const auto found = miners_.find(id);
    return found == miners_.end() ? 0 : found->second.lastSeenMs;
}

std::int64_t History::newestMinute() const {
    std::lock_guard lock(mu_);
    return newest_;
}

std::size_t History::bytes() const {
    std::lock_guard lock(mu_);
    // The ring size is fixed per point type, so an entry counts in full however few points it has.
    return miners_.size() * (Ring<MinerPoint>::bytes() + sizeof(MinerHistory)) +
           totals_.size() * Ring<TotalsPoint>::bytes();
}

std::size_t History::miners() const {
    std::lock_guard lock(mu_);
    return miners_.size();
}

}  // namespace history
