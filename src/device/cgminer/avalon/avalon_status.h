#pragma once

// Readings of an Avalon "estats" reply: the status table of its first "STATS" element and the
// hash boards, chips, fans and mining state it holds. Pure functions over the reply, no I/O.
//
// Two layouts exist. Older firmware writes the status text in "MM ID0". Newer firmware (the Q)
// writes it in "MM ID0:Summary" wrapped as 'STATS':{...}, and the per-chip values of each hash
// board apart in "HBinfo" as 'HB0':{...}; the two are read as one table.
//
// A reading is taken where the firmware writes it: a hash rate, frequency or temperature is a
// number of either kind (a whole reading decodes as an integer); without "GHSspd" (1066) the
// average "GHSavg" is the board rate, without "Temp" (Q) the inlet "ITemp" is the board
// temperature, and without "MTavg" (Q) the miner-wide chip average "TAvg" stands for every
// board.

#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"
#include "device/cgminer/avalon/avalon_status_text.h"
#include "device/interfaces/miner.h"

namespace cgminer::avalon {

using Json = nlohmann::json;

// More hash boards than this is not a reading but a broken reply.
inline constexpr std::int64_t kMaxHashBoards = 64;

// The decoded status of `reply`; errors "STATS not found or empty", "STATS array not found or
// empty", "MM ID0 not found or empty", or the decoder's.
common::Result<StatusTable> statusTableOf(const Json& reply);

// The number of hash boards ("Hash Board" of "SYSTEMSTATU").
common::Result<std::int64_t> hashBoards(const StatusTable& status);

common::Result<std::vector<interfaces::Chain>> decodeChains(const StatusTable& status);
// One list per hash board of the members "PVT_V0", "PVT_V1", ... (`prefix` "PVT_V" for the
// chips, "PVT_T" for their temperatures).
common::Result<interfaces::ChipTable> decodeChipValues(const StatusTable& status,
                                                       const std::string& prefix);
// Fan0 to Fan9, those that are integers, in fan order.
std::vector<std::int64_t> decodeFans(const StatusTable& status);
// True while "Work" of "SYSTEMSTATU" is "In Work".
common::Result<bool> decodeMiningState(const StatusTable& status);
// The uptime text from "Elapsed" of the first "STATS" element.
common::Result<std::string> decodeUptime(const Json& reply);

// Reading one value of a table.
const StatusValue* findMember(const StatusTable& table, std::string_view name);
// A number of either kind.
std::optional<double> numberOf(const StatusValue& value);
std::optional<double> numberOf(const StatusScalar& scalar);
std::optional<std::string> textOf(const StatusScalar& scalar);

}  // namespace cgminer::avalon
