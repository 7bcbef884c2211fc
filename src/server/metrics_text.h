#pragma once

// The Prometheus text exposition (format 0.0.4) of the managed miners and of the agent itself.
// Every miner's series carry the same stable labels: its device id, address and stored model.

#include <chrono>
#include <string>

#include "server/seams.h"

namespace server {

inline constexpr char kMetricsContentType[] = "text/plain; version=0.0.4; charset=utf-8";

std::string metricsText(const LiveReport& report, std::chrono::system_clock::time_point now,
                        const CloudLinkState& cloud = {});

// The families read from each miner's whole last collection (metrics_details.cpp): an info
// series per miner, per-board rate and temperature, uptime and pool shares.
void appendMinerDetails(std::string& out, const LiveReport& report);

}  // namespace server
