#pragma once

// What the stock family reads from each source: pure functions over a decoded miner-API reply
// ("version", "stats", "pools": the arena trees a collection scope keeps, api_reply.h) or the
// parsed network page, free of I/O and without exceptions on any input. Their error texts are
// the ones the readings report; what a decoder notes on the way (a member it read as zero, an
// element it left out) goes to `warnings`, each at the level the reading logs it at.
//
// The "stats" readings take the device block, element 1 of "STATS"; a reply without one fails
// with "STATS not found or empty" (fewer than two elements) or "STATS format unexpected" (not
// an object).

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/error.h"
#include "device/cgminer/api_reply.h"
#include "device/interfaces/records.h"

namespace cgminer {
using Json = nlohmann::json;
}  // namespace cgminer

namespace cgminer::stock {

// Chain numbers run from 1 to this in the member names (chain_rate1, temp2_16, ...).
inline constexpr int kChainSlots = 16;

// ---- "version" (stock_identity.cpp)

// Detection: true for a first "VERSION" element with "CGMiner", or with "BMMiner" but without
// "LUXminer"; otherwise the error that names what is missing.
common::Result<bool> isStockVersion(const ReplyValue& versionReply);
// "BMMiner", else "CGMiner" of the first "VERSION" element.
common::Result<std::string> firmwareVersionFrom(const ReplyValue& versionReply);

// ---- "stats" (stock_identity.cpp, stock_chains.cpp, stock_chips.cpp, stock_stats.cpp)

// "Type" of the first "STATS" element without its parenthesised part, trimmed:
// "Antminer S19 (88 TH)" -> "Antminer S19" (greedy: from a line's first "(" to its last ")").
common::Result<std::string> deviceTypeFrom(const ReplyValue& statsReply);
// The device block, or the error above.
common::Result<const ReplyValue*> deviceBlockOf(const ReplyValue& statsReply);
// Chains with a rate other than "" or "0" that parses, `Index` counting them from 0; a member
// missing or unparsable reads as 0 with a warning, a rate that does not parse leaves its chain out
// with one.
common::Result<std::vector<interfaces::Chain>> chainsFrom(const ReplyValue& statsReply,
                                                          common::Warnings* warnings = nullptr);
// The chain slots listed with a rate text (even "0"), or "miner_count" where that is more, and
// of those the ones above zero; the nominal rate from "total_rateideal", else the sum of
// "chain_rateideal<n>" (unset when neither is above zero).
common::Result<interfaces::BoardReport> boardReportFrom(const ReplyValue& statsReply);
// Per chain with a chip-status text ("oo xo"), one entry per chip: its share of the chain's
// rate for an "o", 0 for anything else.
common::Result<interfaces::ChipTable> chipRatesFrom(const ReplyValue& statsReply);
// Per chain, each "o" chip at the highest of the chain's readings ("60-75-0" of "temp_chip<n>",
// else temp<n>, temp2_<n>, temp3_<n>), 0 for the others.
common::Result<interfaces::ChipTable> chipTemperaturesFrom(const ReplyValue& statsReply);
// fan1 to fan10 other than 0; a slot missing or empty holds no fan, one unparsable is left out
// with a warning.
common::Result<std::vector<std::int64_t>> fansFrom(const ReplyValue& statsReply,
                                                   common::Warnings* warnings = nullptr);
// "Elapsed" of the device block, in seconds; "elapsed not found or empty".
common::Result<double> elapsedSecondsFrom(const ReplyValue& statsReply);

// ---- "pools" (stock_pools.cpp)

// Every "POOLS" element that is an object, in the miner's order; any other element is left out
// with a warning. A member missing or of another type reads as its zero value with the warning
// "error convert <member>"; a pool without a "Diff" text takes its "Stratum Difficulty", noted at
// trace level first.
common::Result<std::vector<interfaces::Pool>> poolsFrom(const ReplyValue& poolsReply,
                                                        common::Warnings* warnings = nullptr);

// ---- the network page, /cgi-bin/get_network_info.cgi (stock_web.cpp)

// Each setting missing reads as "" (false for DHCP) with a warning naming it.
interfaces::NetworkConfig networkFrom(const Json& page, common::Warnings* warnings = nullptr);
// "macaddr"; "macaddr not found or empty".
common::Result<std::string> macAddressFrom(const Json& page);

}  // namespace cgminer::stock
