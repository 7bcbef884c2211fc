/*
 * Derives what the console and the metrics show from a miner's snapshot, without keeping any state
 * of its own. The caller passes in the period and the current time, so one moment can be applied
 * to a whole report. judge asks isOnline first and looks at credentials and condition only for a
 * miner that passes; statusOf then folds the result into three values. Rates and totals share
 * hashUnitOf, so a miner's own figure and its algorithm's total use the same factor.
 */
#include "server/live_view.h"

#include <algorithm>

namespace server {

// The names double as keys of the counts in the live state, so renaming one changes that JSON. The
// return after the switch covers a value outside the enum.
std::string_view stateName(MinerState state) {
    switch (state) {
        case MinerState::Hashing:
            return "hashing";
        case MinerState::Sleeping:
            return "sleeping";
        case MinerState::Degraded:
            return "degraded";
        case MinerState::Offline:
            return "offline";
        case MinerState::InvalidCredentials:
            return "invalid_credentials";
    }
    return "offline";
}

std::string_view statusName(MinerStatus status) {
    switch (status) {
        case MinerStatus::Ok:
            return "ok";
        case MinerStatus::InvalidCredentials:
            return "invalid_credentials";
        case MinerStatus::Offline:
            return "offline";
    }
    return "offline";
}

MinerStatus statusOf(MinerState state) {
    switch (state) {
        case MinerState::Offline:
            return MinerStatus::Offline;
        case MinerState::InvalidCredentials:
            return MinerStatus::InvalidCredentials;
        // A state added to the enum and not listed here becomes Ok, and deviceJson would then show
        // it as online.
        default:
            return MinerStatus::Ok;
    }
}

bool isOnline(const DeviceLive& device, std::chrono::milliseconds period,
              std::chrono::system_clock::time_point now) {
    if (!device.running || !device.last || !device.last->answered) {
        return false;
    }
    // With a period of 10 s and a last collection of 3 s, the miner stays online up to and
    // including 25 s after `collectedAt` (20 + 3 + 2).
    const auto allowed = 2 * period + device.last->duration + std::chrono::seconds(2);
    return now - device.last->collectedAt <= allowed;
}

namespace {

bool known(std::chrono::system_clock::time_point at) {
    return at.time_since_epoch().count() != 0;
}

std::optional<std::chrono::system_clock::time_point> sinceOf(
    std::chrono::system_clock::time_point at) {
    return known(at) ? std::optional(at) : std::nullopt;
}

MinerState stateOf(device::Condition condition) {
    switch (condition) {
        case device::Condition::Hashing:
            return MinerState::Hashing;
        case device::Condition::Sleeping:
            return MinerState::Sleeping;
        case device::Condition::Degraded:
            return MinerState::Degraded;
        case device::Condition::Unanswered:
            return MinerState::Offline;
    }
    return MinerState::Offline;
}

}  // namespace

// Relies on the order of its tests: a miner that is offline is not reported for its credentials,
// and past the first test `device.last` is known to be set.
Judgement judge(const DeviceLive& device, std::chrono::milliseconds period,
                std::chrono::system_clock::time_point now) {
    const bool unanswered = device.condition == device::Condition::Unanswered;
    if (!isOnline(device, period, now)) {
        // Since it stopped answering; else since it was last seen; else not known.
        return {MinerState::Offline,
                unanswered ? sinceOf(device.conditionSince) : sinceOf(device.lastAnswered)};
    }
    if (!device.correctPassword) {
        // Falls back to the start of the current condition when the time of the refusal was not
        // recorded.
        return {MinerState::InvalidCredentials,
                device.credentialsSince ? device.credentialsSince : sinceOf(device.conditionSince)};
    }
    // The argument of value_or is evaluated even when a condition is stored, so `last` must be set
    // here in both cases; isOnline has made sure of it.
    const auto condition = device.condition.value_or(device::conditionOf(*device.last));
    return {stateOf(condition), sinceOf(device.conditionSince)};
}

const device_types::HashUnit& hashUnitOf(const DeviceLive& device) {
    const auto& byType = device_types::hashUnitOf(device.model);
    // An empty algorithm marks a type the table does not know. Without a collection there is no
    // reported model to try, so that unknown entry is returned.
    if (!byType.algorithm.empty() || !device.last) {
        return byType;
    }
    return device_types::hashUnitOf(device.last->model);
}

// Looks at whether the last collection answered, not at its age. A reading of 95000 with 1e9
// hashes per reading gives 9.5e13; an answered reading of 0 gives 0, not an unset value.
std::optional<double> hashesPerSecond(const DeviceLive& device) {
    if (!device.last || !device.last->answered) {
        return std::nullopt;
    }
    return device.last->hashRate * hashUnitOf(device).hashesPerReading;
}

std::vector<AlgorithmTotal> totalsByAlgorithm(const LiveReport& report) {
    std::vector<AlgorithmTotal> totals;
    for (const auto& device : report.devices) {
        const auto algorithm = hashUnitOf(device).algorithm;
        auto found = std::ranges::find(totals, algorithm, &AlgorithmTotal::algorithm);
        if (found == totals.end()) {
            // insert may move the vector's elements, so `found` is taken anew from its result.
            found = totals.insert(totals.end(), AlgorithmTotal{.algorithm = algorithm});
        }
        // Counted before the rate is looked at: of 10 miners with 7 answering, `miners` is 10
        // while hashes and power are sums over 7.
        ++found->miners;
        if (const auto rate = hashesPerSecond(device)) {
            found->hashes += *rate;
            found->power += device.last->power;
        }
    }
    // When one of the two names is empty, the other goes first, so "sha256", "" and "scrypt" come
    // out as "scrypt", "sha256", "".
    std::ranges::sort(totals, [](const AlgorithmTotal& a, const AlgorithmTotal& b) {
        return a.algorithm.empty() != b.algorithm.empty() ? b.algorithm.empty()
                                                          : a.algorithm < b.algorithm;
    });
    return totals;
}

// `up` has three cases: unset until an exchange had an outcome, then true or false. The stored key
// matters only in the unset case; without one the state keeps its default.
CloudLinkState cloudLinkState(const transport::CloudLink::View& link, bool keyStored) {
    CloudLinkState state;
    if (!link.up) {
        // Nothing has talked to the cloud yet: without a key there is nothing to talk with.
        if (keyStored) {
            state.state = "reconnecting";
        }
        return state;
    }
    state.state = *link.up ? "connected" : "reconnecting";
    state.since = link.since;
    state.lastError = link.lastError;
    return state;
}

}  // namespace server
