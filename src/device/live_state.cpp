#include "device/live_state.h"

#include <algorithm>
#include <cctype>

namespace device {
namespace {

bool isAlive(const interfaces::Pool& pool) {
    std::string status = pool.Status;
    std::ranges::transform(status, status.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return status == "alive" || status == "active";
}

// The pool in use: the alive one with the best (lowest) priority; else the first listed.
std::string activePoolOf(const std::optional<std::vector<interfaces::Pool>>& pools) {
    if (!pools || pools->empty()) {
        return {};
    }
    const interfaces::Pool* best = nullptr;
    for (const auto& pool : *pools) {
        if (isAlive(pool) && (best == nullptr || pool.Priority < best->Priority)) {
            best = &pool;
        }
    }
    if (best == nullptr) {
        best = &pools->front();
    }
    return best->URL.empty() ? best->StratumURL : best->URL;
}

}  // namespace

LiveSnapshot summarize(std::shared_ptr<const DeviceState> kept, bool answered, int failedReadings,
                       std::chrono::system_clock::time_point collectedAt,
                       std::chrono::milliseconds duration) {
    const DeviceState& state = *kept;
    auto live = std::make_shared<LiveState>();
    live->answered = answered;
    live->collectedAt = collectedAt;
    live->duration = duration;
    live->failedReadings = failedReadings;
    live->model = state.deviceType;
    live->firmware = state.FirmwareVersion;
    if (state.Chains) {
        for (const auto& chain : *state.Chains) {
            live->hashRate += chain.Rate;
            live->power += chain.Consumption;
            live->chipTemps.push_back(chain.TempChip);
            if (chain.TempChip > 0) {
                live->maxChipTemp = std::max(live->maxChipTemp.value_or(0.0), 1.0 * chain.TempChip);
            }
        }
    }
    // Per-chip readings, where the driver has them, can be hotter than a board's summary.
    if (state.ChipsTemp) {
        for (const auto& board : *state.ChipsTemp) {
            for (const auto temp : board) {
                if (temp > 0 && temp < 200) {
                    live->maxChipTemp = std::max(live->maxChipTemp.value_or(0.0), 1.0 * temp);
                }
            }
        }
    }
    if (state.Fans) {
        live->fans = *state.Fans;
    }
    live->activePool = activePoolOf(state.Pools);
    live->mining = state.mining;
    live->boardsKnown = state.Boards.has_value() || state.Chains.has_value();
    if (state.Boards) {
        live->boardsReported = state.Boards->reported;
        live->boardsHashing = state.Boards->hashing;
        live->nominalRate = state.Boards->nominalRate;
    } else if (state.Chains) {
        live->boardsReported = static_cast<int>(state.Chains->size());
        live->boardsHashing = static_cast<int>(std::ranges::count_if(
            *state.Chains, [](const interfaces::Chain& chain) { return chain.Rate > 0; }));
    }
    live->state = std::move(kept);
    return live;
}

}  // namespace device
