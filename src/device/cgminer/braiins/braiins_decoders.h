#pragma once

// Braiins OS answers decoded into the system's records: pure functions over the "data" object of
// a GraphQL answer or over a miner-API reply. A member that is absent, null or of another type
// reads as its zero value (empty text, false, 0, empty list); nothing throws.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/error.h"
#include "device/interfaces/records.h"

namespace cgminer {
using Json = nlohmann::json;
}  // namespace cgminer

namespace cgminer::braiins {

// GraphQL answers.
std::string modelNameOf(const Json& data);
// Consumption is shared evenly among the boards; a missing temperature reads 0.
std::vector<interfaces::Chain> chainsOf(const Json& data);
// A DHCP network carries the miner's own address (`host`) and nothing else.
interfaces::NetworkConfig networkOf(const Json& data, const std::string& host);
std::string macAddressOf(const Json& data);
// The log lines joined by line feeds.
std::string logOf(const Json& data);
std::vector<std::string> errorCodesOf(const Json& data);
// A BosminerConfigError fails with its message.
common::Result<bool> immersionModeOf(const Json& data);
bool faultLightOf(const Json& data);
// The AuthError message of a login answer; empty on success.
std::string loginErrorOf(const Json& data);

// Miner-API replies.
// "BOSer " and the version member of the first "VERSION" element.
common::Result<std::string> firmwareVersionOf(const Json& reply);
common::Result<std::vector<std::int64_t>> fanSpeedsOf(const Json& reply);
// "Elapsed" seconds of the first "SUMMARY" element.
common::Result<double> elapsedSecondsOf(const Json& reply);
// {"Braiins":{"ProfileData":<Status of the first tuned chain>}}
common::Result<std::string> profileOf(const Json& reply);

}  // namespace cgminer::braiins
