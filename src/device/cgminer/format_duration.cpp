#include "device/cgminer/format_duration.h"

#include <cmath>
#include <limits>

namespace cgminer {

std::string formatDuration(std::chrono::nanoseconds duration) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    if (seconds < 0) {
        seconds = 0;
    }
    const auto weeks = seconds / (7 * 86400);
    const auto days = seconds / 86400 % 7;
    const auto hours = seconds / 3600 % 24;
    const auto minutes = seconds / 60 % 60;
    const auto secs = seconds % 60;
    std::string text;
    const auto add = [&](long long value, char unit) {
        text += std::to_string(value) + unit + ' ';
    };
    if (weeks > 0) {
        add(weeks, 'w');
    }
    if (days > 0) {
        add(days, 'd');
    }
    if (hours > 0) {
        add(hours, 'h');
    }
    if (minutes > 0 || !text.empty()) {
        add(minutes, 'm');
    }
    add(secs, 's');
    text.pop_back();
    return text;
}

std::chrono::nanoseconds secondsToDuration(double seconds) {
    const double nanos = seconds * 1e9;
    if (!(nanos > 0)) {
        return std::chrono::nanoseconds(0);
    }
    constexpr auto kMax = std::numeric_limits<std::chrono::nanoseconds::rep>::max();
    if (nanos >= static_cast<double>(kMax)) {
        return std::chrono::nanoseconds(kMax);
    }
    return std::chrono::nanoseconds(static_cast<std::chrono::nanoseconds::rep>(nanos));
}

}  // namespace cgminer
