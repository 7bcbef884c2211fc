#include "server/live_view.h"

namespace server {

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

bool isOnline(const DeviceLive& device, std::chrono::milliseconds period,
              std::chrono::system_clock::time_point now) {
    if (!device.running || !device.last || !device.last->answered) {
        return false;
    }
    const auto allowed = 2 * period + device.last->duration + std::chrono::seconds(2);
    return now - device.last->collectedAt <= allowed;
}

MinerStatus statusOf(const DeviceLive& device, std::chrono::milliseconds period,
                     std::chrono::system_clock::time_point now) {
    if (!isOnline(device, period, now)) {
        return MinerStatus::Offline;
    }
    return device.correctPassword ? MinerStatus::Ok : MinerStatus::InvalidCredentials;
}

}  // namespace server
