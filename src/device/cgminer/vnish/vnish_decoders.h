#pragma once

// What the VNish family reads from each REST answer: pure functions over the decoded JSON of one
// page, free of I/O and without exceptions on any input. Each takes the page's answer as the
// firmware sends it (an object, or anything else when the miner answers something unexpected)
// and gives the reading or its error text; what a decoder notes on the way (a member it read as
// zero, an entry it left out) goes to `warnings`, for the reading to log.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/error.h"
#include "device/interfaces/records.h"

namespace cgminer {
using Json = nlohmann::json;
}  // namespace cgminer

namespace cgminer::vnish {

// GET /api/v1/info
common::Result<std::string> deviceTypeFrom(const Json& info);
common::Result<std::string> firmwareVersionFrom(const Json& info);
common::Result<std::string> macAddressFrom(const Json& info);
// "system" -> "uptime", the time since the miner booted as the firmware's `uptime` prints it
// ("1:07", "12 min", "3 days, 4:05"), in seconds.
common::Result<std::int64_t> uptimeSecondsFrom(const Json& info);

// GET /api/v1/summary
// A chain member that is missing reads as 0 (the warning names it and the chain).
common::Result<std::vector<interfaces::Chain>> chainsFrom(const Json& summary,
                                                          common::Warnings* warnings = nullptr);
// An entry without a numeric "rpm" (the firmware abbreviates long lists with a text such as
// "… 1 more") is left out; the other fans are kept.
common::Result<std::vector<std::int64_t>> fansFrom(const Json& summary,
                                                   common::Warnings* warnings = nullptr);
common::Result<bool> immersionCoolingFrom(const Json& summary);
// True while the miner hashes ("mining" or "auto-tuning").
common::Result<bool> miningFrom(const Json& summary);
// A pool entry that lacks a member or is not an object is left out with a warning; the other
// pools are kept. The firmware reports no rejected difficulty: `RejectedDiff` is 0.000000.
common::Result<std::vector<interfaces::Pool>> poolsFrom(const Json& summary,
                                                        common::Warnings* warnings = nullptr);

// GET /api/v1/status
common::Result<bool> locateLedFrom(const Json& status);

// GET /api/v1/settings
common::Result<interfaces::NetworkConfig> networkFrom(const Json& settings);
// The host name the miner keeps in its settings ("network" -> "hostname").
common::Result<std::string> hostnameFrom(const Json& settings);

// GET /api/v1/chips: per chain, each chip's hash rate, and each chip's temperature (a chip
// without one takes the nearest earlier chip's, the first ones the first known value; a sensor
// without a reading is noted at debug level).
common::Result<interfaces::ChipTable> chipRatesFrom(const Json& chips);
common::Result<interfaces::ChipTable> chipTemperaturesFrom(const Json& chips,
                                                           common::Warnings* warnings = nullptr);

// The answer to POST /api/v1/settings: what the firmware needs before the change applies.
struct SaveOutcome {
    bool restartRequired = false;
    bool rebootRequired = false;
};
SaveOutcome saveOutcomeFrom(const Json& answer);

}  // namespace cgminer::vnish
