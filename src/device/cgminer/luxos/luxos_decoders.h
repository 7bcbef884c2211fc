#pragma once

// Decoders of LuxOS miner-API replies: pure functions over one decoded reply, without I/O and
// without exceptions whatever the reply holds. Their error texts are the ones the driver
// reports; what a decoder notes on the way goes to `warnings`, for the reading to log.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "device/interfaces/records.h"

namespace cgminer {
using Json = nlohmann::json;
}  // namespace cgminer

namespace cgminer::luxos {

// ---- answers to commands and logins (luxos_replies_status.cpp)

// Fails with the "Msg" of a STATUS "E" (error) or "F" (fatal) answer; any other answer passes.
common::Status luxorAnswerStatus(const Json& reply);
// True when a "logon" answer carries a "SESSION" member that is not null.
bool luxorHasSession(const Json& logonAnswer);
// The non-empty "SessionID" of the first "SESSION" entry.
common::Result<std::string> luxorSessionIdOf(const Json& logonAnswer);
// The "POOL" ids of a "pools" reply, highest first.
common::Result<std::vector<std::int64_t>> luxorPoolIdsOf(const Json& poolsReply);

// ---- "version" (luxos_replies_status.cpp)

// True when the first "VERSION" entry has the text member "LUXminer".
bool luxorIsLuxminerVersion(const Json& versionReply);
// "LUXminer." + the LUXminer text, or the BMMiner text when LUXminer is empty.
common::Result<std::string> luxorFirmwareVersionOf(const Json& versionReply);

// ---- hash boards (luxos_replies_boards.cpp)

struct LuxorBoard {
    int boardIndex = 0;  // the board's number in LuxOS commands: chain n is board n - 1
    interfaces::Chain chain;

    bool operator==(const LuxorBoard&) const = default;
};

// The boards of a "stats" reply whose rate text is a number other than "0", in chain order,
// `Index` counting them from 0; voltage and consumption are left 0. A board member that is not
// a number reads as 0, noted at debug level.
common::Result<std::vector<LuxorBoard>> luxorBoardsOf(const Json& statsReply,
                                                      common::Warnings* warnings = nullptr);
// "Watts" of the first "POWER" entry; 0 when missing, noted at error level.
double luxorWattsOf(const Json& powerReply, common::Warnings* warnings = nullptr);
// "Voltage" of the first "VOLTAGE" entry, in volts; 0 when missing, noted at error level.
double luxorVoltageOf(const Json& voltageReply, common::Warnings* warnings = nullptr);

// ---- "config", "fans", "profiles" (luxos_replies_config.cpp)

common::Result<interfaces::NetworkConfig> luxorNetworkOf(const Json& configReply);
common::Result<std::string> luxorMacOf(const Json& configReply);
common::Result<bool> luxorCoolingOf(const Json& configReply);
common::Result<std::string> luxorHostnameOf(const Json& configReply);
common::Result<std::vector<std::int64_t>> luxorFansOf(const Json& fansReply);
// The tuning profile report: {"luxor":{"profile_data":<the answer>}} as compact JSON.
std::string luxorProfilesReport(const Json& profilesReply);

// ---- logs (luxos_replies_config.cpp)

// The last 30 lines of a log, each ending in a line feed. A final line feed ends the last line
// (it does not begin an empty one).
std::string luxorLastLogLines(std::string_view log);

}  // namespace cgminer::luxos
