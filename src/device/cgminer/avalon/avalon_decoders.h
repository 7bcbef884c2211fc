#pragma once

// Readings of the Avalon miner-API replies: "version", "pools", the answers to "ascset"
// instructions, and the status table of an "estats" reply's first "STATS" element with the hash
// boards, chips, fans and mining state it holds. Pure functions over a reply, no I/O; warnings a
// reading gives are handed back for the caller to log.
//
// Two "estats" layouts exist. Older firmware writes the status text in "MM ID0". Newer firmware
// (the Q) writes it in "MM ID0:Summary" wrapped as 'STATS':{...}, and the per-chip values of each
// hash board apart in "HBinfo" as 'HB0':{...}; the two are read as one table.
//
// A reading is taken where the firmware writes it: a hash rate, frequency or temperature is a
// number of either kind (a whole reading decodes as an integer); without "GHSspd" (1066) the
// average "GHSavg" is the board rate, without "Temp" (Q) the inlet "ITemp" is the board
// temperature, and without "MTavg" (Q) the miner-wide chip average "TAvg" stands for every
// board.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "device/cgminer/avalon/avalon_status_text.h"
#include "device/interfaces/records.h"

namespace cgminer::avalon {

using Json = nlohmann::json;

// "version": "PROD" of the first "VERSION" element, as written.
common::Result<std::string> decodeDeviceType(const Json& reply);
// "VERSION"; firmware that writes none (Q, Mini 3) names it "LVERSION" or "CGVERSION".
common::Result<std::string> decodeFirmwareVersion(const Json& reply);
// "MAC" in colon form: b4a2eb3f1a2c -> b4:a2:eb:3f:1a:2c, a colon form unchanged. A reply
// without "MAC" (Nano 3) fails, and the MAC comes from elsewhere.
common::Result<std::string> decodeMacAddress(const Json& reply);

struct PoolsDecoding {
    std::vector<interfaces::Pool> pools;
    std::vector<std::string> warnings;  // one per missing member, with its zero value taken
    std::optional<common::Error> error;
};
PoolsDecoding decodePools(const Json& reply);

// "Msg" of an "ascset" answer; `missingMsg` is the operation's own text for an answer without
// one.
common::Result<std::string> answerMessage(const Json& reply, const std::string& missingMsg);

// "0,ip": "ASC 0 set info: IP[D 192.168.1.20 255.255.255.0 192.168.1.1]" (mode D for DHCP).
common::Result<interfaces::NetworkConfig> decodeAddressSettings(const std::string& message);
// "0,dns": "ASC 0 set info: DNS[192.168.1.1 8.8.8.8]": the first two joined by ",".
common::Result<std::string> decodeDnsServers(const std::string& message);
// "0,led,1-255": "ASC 0 set info: LED[1]" or "... LED[0]".
common::Result<bool> decodeLedState(const std::string& message);
// The text of "WORKMODE[...]" in an answer.
common::Result<std::string> decodeWorkMode(const std::string& message);

// ---- the status of "estats" (avalon_status.cpp)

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
