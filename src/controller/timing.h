#pragma once

// The periods of a device's routines: four come from the settings row, four are fixed.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "database/records.h"
#include "device/config_device.h"

namespace controller {

using namespace std::chrono_literals;

// The fixed waits. Tests shorten them through VETRA_TEST_TIME_SCALE (see timingFromEnvironment);
// production always runs with these values.
struct RoutineTiming {
    std::chrono::nanoseconds retryWait = 60s;            // after a failed REST report or check
    std::chrono::nanoseconds socketRetrySleep = 5s;      // after a failed publish or command run
    std::chrono::nanoseconds commandRefresh = 5s;        // command routine: publish client refresh
    std::chrono::nanoseconds availabilityPeriod = 300s;  // address check
};

// The settings row as the controller uses it: millisecond integers turned into durations.
struct ControllerSettings {
    std::chrono::nanoseconds HTTPTimeout{};
    std::chrono::nanoseconds WsWriteTimeout{};
    std::chrono::nanoseconds PasswordVerificationTimeout{};
    std::chrono::nanoseconds RetryConnectionTimeout{};
    device::ConfigDevice DatabaseConf;
};

// Each value × 1 ms. A period that is not positive (the settings' bounds are enforced only by
// the local API) takes its default instead: a zero period would make its routine spin.
ControllerSettings settingsFrom(const database::Config& config);

using Getenv = std::function<const char*(const char*)>;

// The fixed waits, each multiplied by VETRA_TEST_TIME_SCALE when that names a positive decimal
// factor (0.01 turns 300 s into 3 s). Unset, empty or malformed: the production values.
RoutineTiming timingFromEnvironment(const Getenv& getenv);

// The factor itself, when set and valid.
std::optional<double> testTimeScale(const Getenv& getenv);

}  // namespace controller
