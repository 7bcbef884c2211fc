#pragma once

// How the console and /metrics judge a managed miner from its kept snapshot: online, offline,
// or online with credentials it no longer accepts.

#include <chrono>
#include <string_view>

#include "server/seams.h"

namespace server {

enum class MinerStatus { Ok, InvalidCredentials, Offline };

// "ok", "invalid_credentials", "offline".
std::string_view statusName(MinerStatus status);

// Online when the routines run and the last collection got an answer from the miner, recently
// enough: a collection that hangs on a silent miner turns it offline once two periods (and the
// time the last collection took) have passed without a new one.
bool isOnline(const DeviceLive& device, std::chrono::milliseconds period,
              std::chrono::system_clock::time_point now);

// Offline first; an online miner that refuses the stored credentials is flagged as such.
MinerStatus statusOf(const DeviceLive& device, std::chrono::milliseconds period,
                     std::chrono::system_clock::time_point now);

}  // namespace server
