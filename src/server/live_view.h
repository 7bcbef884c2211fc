#pragma once

// How the console and /metrics judge a managed miner from its kept snapshot: the state an
// operator acts on (hashing, sleeping, degraded, offline, refused credentials) and since when,
// the unit its rate is shown in, and the cloud link's state.

#include <array>
#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include "device/device_types/hash_units.h"
#include "server/seams.h"

namespace server {

enum class MinerState { Hashing, Sleeping, Degraded, Offline, InvalidCredentials };

inline constexpr std::array kMinerStates = {MinerState::Hashing, MinerState::Sleeping,
                                            MinerState::Degraded, MinerState::Offline,
                                            MinerState::InvalidCredentials};

// "hashing", "sleeping", "degraded", "offline", "invalid_credentials".
std::string_view stateName(MinerState state);

// The older three-way status the console's first filters use: the three states of a miner that
// answers are "ok".
enum class MinerStatus { Ok, InvalidCredentials, Offline };

// "ok", "invalid_credentials", "offline".
std::string_view statusName(MinerStatus status);
MinerStatus statusOf(MinerState state);

// Online when the routines run and the last collection got an answer from the miner, recently
// enough: a collection that hangs on a silent miner turns it offline once two periods (and the
// time the last collection took) have passed without a new one.
bool isOnline(const DeviceLive& device, std::chrono::milliseconds period,
              std::chrono::system_clock::time_point now);

struct Judgement {
    MinerState state = MinerState::Offline;
    std::optional<std::chrono::system_clock::time_point> since;  // unset when not known
};

// Offline first; an online miner that refuses the stored credentials is flagged as such; else
// what its last collection showed.
Judgement judge(const DeviceLive& device, std::chrono::milliseconds period,
                std::chrono::system_clock::time_point now);

// The miner type's unit: the stored type code decides (the cloud's miner type); where it names
// no type this table knows, the model the miner reports.
const device_types::HashUnit& hashUnitOf(const DeviceLive& device);

// The rate of the last collection in hashes per second; unset unless it answered.
std::optional<double> hashesPerSecond(const DeviceLive& device);

// One total per algorithm present, the unknown one ("") last: the rate and power of the miners
// that answered, and how many miners of it are managed.
struct AlgorithmTotal {
    std::string_view algorithm;
    double hashes = 0;  // per second
    double power = 0;   // W
    std::int64_t miners = 0;
};
std::vector<AlgorithmTotal> totalsByAlgorithm(const LiveReport& report);

// The link from what the exchanges found; `keyStored`: the agent holds a workspace key.
CloudLinkState cloudLinkState(const transport::CloudLink::View& link, bool keyStored);

}  // namespace server
