#pragma once

// What the Whatsminer driver reads from each reply of the miner: pure functions over one decoded
// reply, without I/O and without exceptions on any input. A reading that meets a member it cannot
// use takes its zero value and hands a warning back; the caller logs it.
//
// API 2 (TCP 4028) answers in two envelopes: the cgminer-style one ({"STATUS":[{...}],
// "SUMMARY":[{...}]}) for summary, devs, pools and devdetails, and the BTMiner one
// ({"STATUS":"S","Code":131,"Msg":{...}}) for get_version, get_miner_info, get_psu, status,
// get_error_code and get_token. API 3 (TCP 4433) answers {"code":0,"msg":...,"desc":...}.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace whatsminer {

using Json = nlohmann::json;

// A reading with the warnings met on the way.
template <class T>
struct Decoded {
    common::Result<T> value;
    std::vector<std::string> warnings;
};

// ---- Reply text -------------------------------------------------------------------------------

// The largest reply read from the miner; replies are a few kilobytes (an error-code list that
// overflows the firmware's buffer ends long before this).
inline constexpr std::size_t kMaxReplyBytes = 1024 * 1024;

// The reply text read as JSON the way the firmware writes it: NUL and line-feed terminators,
// a trailing comma before "}" or "]", raw control characters inside texts, a missing comma
// between members, inf and nan as numbers (read as null), and a reply cut short (read up to its
// last complete value, with the warning "reply cut short"). Anything after the first complete
// value is ignored. Errors begin with "failed to decode response: ".
Decoded<Json> decodeReply(std::string_view text);

// The same text as repaired JSON (what decodeReply hands to the JSON parser), for the fuzz target
// and the tests.
struct RepairedText {
    std::string json;
    bool cutShort = false;
};
common::Result<RepairedText> repairReplyText(std::string_view text);

// ---- Identification -----------------------------------------------------------------------------

enum class ApiGeneration {
    Legacy,  // API 2 firmware dated before 2022-07-29 ("btmineroff", error codes in the summary)
    Api2,    // TCP 4028, encrypted writes
    Api3,    // TCP 4433, length-prefixed JSON, token writes
};

// True for any reply that names the maker's mining program or driver (BTMINER, BITMICRO, in any
// case), or a get_version answer carrying "api_ver" or "fw_ver".
bool looksLikeWhatsminer(const Json& reply);

// get_version: the firmware's leading date picks the API (from 2024-11-01 API 3, from 2022-07-29
// API 2, before that the legacy form); a version without a date goes by "api_ver" (3.x: API 3,
// otherwise API 2).
common::Result<ApiGeneration> apiFromVersion(const Json& getVersion);

// "M60S_VK40" -> "WhatsMiner M60S": the model without its chip suffix.
std::string modelName(std::string_view type);

// ---- API 2 envelopes and reads ------------------------------------------------------------------

// The "Msg" of a BTMiner-envelope answer when its STATUS is "S"; otherwise the error is the
// firmware's own Msg text (or "STATUS not found or empty").
common::Result<Json> api2Message(const Json& reply);
// The firmware's Code of an answer in either envelope, when it has one.
std::optional<std::int64_t> api2Code(const Json& reply);

// get_version
common::Result<std::string> api2FirmwareFrom(const Json& getVersion);
// devdetails: "Model" of the first DEVDETAILS entry, as modelName gives it.
common::Result<std::string> api2ModelFrom(const Json& devdetails);
// get_miner_info (asked for ip, proto, netmask, gateway, dns, hostname, mac and ledstat)
common::Result<std::string> api2MacFrom(const Json& minerInfo);
common::Result<bool> api2LedFrom(const Json& minerInfo);
Decoded<Json> api2NetworkFrom(const Json& minerInfo);  // a NetworkConfig document
// summary: "Uptime" (since boot) else "Elapsed", in seconds.
common::Result<double> api2UptimeSecondsFrom(const Json& summary);
common::Result<std::vector<std::int64_t>> api2FansFrom(const Json& summary);
// status: true while "mineroff" (legacy: "btmineroff") is "false".
common::Result<bool> api2MiningFrom(const Json& status);
// devs with the summary for the power: one chain document per DEVS entry in slot order.
Decoded<Json> api2ChainsFrom(const Json& devs, const common::Result<Json>& summary);
Decoded<Json> api2PoolsFrom(const Json& pools);  // a list of Pool documents in priority order
// get_psu: {"fan": N, "model": text, "temp": [0], "version": text}
Decoded<Json> api2PsuFrom(const Json& psu);
// get_error_code: the codes as texts; legacy firmware lists them in the summary instead
// ("Error Code 0" ... "Error Code N-1").
common::Result<std::vector<std::string>> api2ErrorCodesFrom(const Json& getErrorCode);
common::Result<std::vector<std::string>> legacyErrorCodesFrom(const Json& summary);

// get_token: what the key and sign are derived from.
struct TokenSeed {
    std::string time;
    std::string salt;
    std::string newsalt;
};
common::Result<TokenSeed> api2TokenSeedFrom(const Json& getToken);

// ---- API 3 envelope and reads -------------------------------------------------------------------

// The "msg" of an answer whose "code" is 0; otherwise the error is the firmware's msg text.
common::Result<Json> api3Message(const Json& reply);
std::optional<std::int64_t> api3Code(const Json& reply);

// get.device.info
common::Result<std::string> api3FirmwareFrom(const Json& deviceInfo);
common::Result<std::string> api3ModelFrom(const Json& deviceInfo);
common::Result<std::string> api3MacFrom(const Json& deviceInfo);
common::Result<bool> api3LedFrom(const Json& deviceInfo);
common::Result<bool> api3MiningFrom(const Json& deviceInfo);
Decoded<Json> api3NetworkFrom(const Json& deviceInfo);
Decoded<Json> api3PsuFrom(const Json& deviceInfo);
// The "error-code" section: no section is no error code.
common::Result<std::vector<std::string>> api3ErrorCodesFrom(const Json& deviceInfo);
common::Result<std::string> api3SaltFrom(const Json& deviceInfo);
// get.miner.status summary: "bootup-time" (since boot) else "elapsed", in seconds.
common::Result<double> api3UptimeSecondsFrom(const Json& summary);
common::Result<std::vector<std::int64_t>> api3FansFrom(const Json& summary);
// get.miner.status edevs with the summary for the power and the board temperatures.
Decoded<Json> api3ChainsFrom(const Json& edevs, const common::Result<Json>& summary);
Decoded<Json> api3PoolsFrom(const Json& pools);

// ---- Tuning -------------------------------------------------------------------------------------

struct Tuning {
    std::string powerMode;  // "low", "normal", "high"
    std::int64_t powerLimit = 0;
};
// API 2 summary: "Power Mode" and "Power Limit".
Decoded<Tuning> api2TuningFrom(const Json& summary);
// API 3: the power section's mode ("0" low, "1" normal, "2" high) and the summary's power-limit.
Decoded<Tuning> api3TuningFrom(const Json& deviceInfo, const Json& summary);
// {"whatsminer":{"modes":["low","normal","high"],"power_limit":W,"power_mode":"..."}}
std::string tuningDocument(const Tuning& tuning);

// ---- API 3 log download -------------------------------------------------------------------------

// The size the get.log.download answer announces ("logsize", a text or a number).
common::Result<std::size_t> api3LogSizeFrom(const Json& answer);

}  // namespace whatsminer
