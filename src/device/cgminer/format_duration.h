#pragma once

#include <chrono>
#include <string>

namespace cgminer {

// Uptime text: weeks, days, hours, minutes and seconds, e.g. 1w 1d 1h 1m 1s. Zero fields are
// left out, except the minutes once a larger field is written; seconds always appear.
std::string formatDuration(std::chrono::nanoseconds duration);

// A number of seconds as a duration: times 10^9, truncated (59.9 s -> 59.9e9 ns). Values beyond
// what a duration holds are clamped; negative or not-a-number values give zero.
std::chrono::nanoseconds secondsToDuration(double seconds);

}  // namespace cgminer
