#pragma once

// The records the cloud's REST answers are decoded into. Keys without a field are ignored,
// missing keys (and null) leave zero values; a key of the wrong type fails the decoding.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace transport {

struct AuthorizationResult {
    std::string Message;        // "message"
    std::string WorkspaceName;  // "workspace_name"

    bool operator==(const AuthorizationResult&) const = default;
};

struct CreateDeviceResult {
    std::int64_t DeviceID = 0;  // "id"
    std::string JWToken;        // "token": the device's connection token
    // The cloud refused the MAC address as registered already and named that miner.
    bool Existing = false;

    bool operator==(const CreateDeviceResult&) const = default;
};

struct SendStatsResult {
    std::string Message;  // "message"

    bool operator==(const SendStatsResult&) const = default;
};

struct RemoveDeviceResult {
    std::string Message;  // "message"

    bool operator==(const RemoveDeviceResult&) const = default;
};

struct MinerType {
    std::int64_t ID = 0;  // "id"
    std::string Title;    // "title"
    std::string Code;     // "code"

    bool operator==(const MinerType&) const = default;
};

// A request's result, and whether the cloud answered it at all: false when no answer came (no
// connection, a time-out, a connection closed without a reply) or a gateway answered 5xx.
template <class T>
struct CloudOutcome {
    common::Result<T> result;
    bool reached = true;
};

common::Result<AuthorizationResult> decodeAuthorizationResult(std::string_view body);
common::Result<CreateDeviceResult> decodeCreateDeviceResult(std::string_view body);
// The miner a refusal of an already registered MAC address names: a JSON object with
// "errors"."mac", a positive "id" and a non-empty "token"; nothing for any other body.
std::optional<CreateDeviceResult> decodeAlreadyRegistered(std::string_view body);
common::Result<SendStatsResult> decodeSendStatsResult(std::string_view body);
common::Result<RemoveDeviceResult> decodeRemoveDeviceResult(std::string_view body);
// A JSON list of miner types (null: an empty list).
common::Result<std::vector<MinerType>> decodeMinerTypes(std::string_view body);

}  // namespace transport
