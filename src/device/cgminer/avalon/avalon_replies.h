#pragma once

// Readings of the Avalon miner-API replies other than the status: "version", "pools" and the
// answers to "ascset" instructions. Pure functions over a reply, no I/O; warnings a reading
// gives are handed back for the caller to log.

#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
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

}  // namespace cgminer::avalon
