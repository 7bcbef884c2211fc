#include "controller/timing.h"

#include <charconv>
#include <cstring>

#include "logger/logger.h"

namespace controller {
namespace {

std::chrono::nanoseconds periodOrDefault(std::int64_t milliseconds, std::int64_t fallback,
                                         const char* name) {
    if (milliseconds > 0) {
        return std::chrono::milliseconds(milliseconds);
    }
    logger::warning().format("setting %s is %d ms; using %d ms", name, milliseconds, fallback);
    return std::chrono::milliseconds(fallback);
}

std::chrono::nanoseconds scaled(std::chrono::nanoseconds value, double factor) {
    return std::chrono::nanoseconds(
        static_cast<std::chrono::nanoseconds::rep>(static_cast<double>(value.count()) * factor));
}

}  // namespace

ControllerSettings settingsFrom(const database::Config& config) {
    const auto defaults = database::defaultConfig();
    ControllerSettings settings;
    settings.HTTPTimeout = periodOrDefault(config.HTTPTimeout, defaults.HTTPTimeout, "httpTimeout");
    settings.WsWriteTimeout =
        periodOrDefault(config.WsWriteTimeout, defaults.WsWriteTimeout, "wsWriteTimeout");
    settings.PasswordVerificationTimeout =
        periodOrDefault(config.PasswordVerificationTimeout, defaults.PasswordVerificationTimeout,
                        "passwordVerificationTimeout");
    settings.RetryConnectionTimeout = periodOrDefault(
        config.RetryConnectionTimeout, defaults.RetryConnectionTimeout, "retryConnectionTimeout");
    settings.DatabaseConf = {
        .TimeoutRequest = std::chrono::milliseconds(config.RequestTimeout),
        .TimeoutCacheLog = std::chrono::milliseconds(config.CacheLogTimeout),
        .WhatsminerDownloadLog = config.WhatsminerDownloadLog,
        .LoadingARP = config.LoadingARP,
    };
    return settings;
}

std::optional<double> testTimeScale(const Getenv& getenv) {
    const char* text = getenv ? getenv("VETRA_TEST_TIME_SCALE") : nullptr;
    if (text == nullptr || *text == '\0') {
        return std::nullopt;
    }
    double factor = 0;
    const auto end = text + std::strlen(text);
    const auto [at, error] = std::from_chars(text, end, factor);
    if (error != std::errc() || at != end || !(factor > 0)) {
        return std::nullopt;
    }
    return factor;
}

RoutineTiming timingFromEnvironment(const Getenv& getenv) {
    RoutineTiming timing;
    const auto factor = testTimeScale(getenv);
    if (!factor) {
        return timing;
    }
    timing.retryWait = scaled(timing.retryWait, *factor);
    timing.socketRetrySleep = scaled(timing.socketRetrySleep, *factor);
    timing.commandRefresh = scaled(timing.commandRefresh, *factor);
    timing.availabilityPeriod = scaled(timing.availabilityPeriod, *factor);
    return timing;
}

}  // namespace controller
