#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"

namespace database {

// The settings row (table `configs`, the row with id 1). Durations are integers in milliseconds;
// their users convert them.
struct Config {
    std::int64_t HTTPTimeout = 0;                  // period of the REST state report
    std::int64_t WsWriteTimeout = 0;               // period of the real-time publication
    std::int64_t PasswordVerificationTimeout = 0;  // period of the credential check
    std::int64_t RetryConnectionTimeout = 0;       // period of reconnection attempts
    std::int64_t RequestTimeout = 0;               // limit of one request to a miner
    bool WhatsminerDownloadLog = false;
    std::int64_t CacheLogTimeout = 0;  // lifetime of a driver's cached log download
    bool LoadingARP = false;
    int Port = 0;                      // port of the local web service
    bool NetworkLocalListing = false;  // true: listen on 127.0.0.1 only; false: on 0.0.0.0

    bool operator==(const Config&) const = default;
};

// The values the last migration writes into the settings row of a fresh store.
Config defaultConfig();

// One managed miner (table `devices`).
struct Device {
    std::int64_t ID = 0;  // assigned by the cloud service at registration
    std::string JWToken;  // device token: connection token of the real-time connections
    std::string MacAddress;
    std::string IP;
    std::string User;
    std::string Password;
    std::string Model;             // miner type code chosen at registration
    bool CorrectPassword = false;  // false after the miner rejected the stored credentials
    std::string TokenKey;          // cloud API token the device was registered under

    bool operator==(const Device&) const = default;
};

// A registration under way (table `registrations`): stored before the cloud is asked, removed
// once the miner is stored as a Device or the cloud refused it.
struct Registration {
    std::string MacAddress;  // as the miner wrote it; compared without regard to case
    std::string IP;
    std::string Model;           // the miner type code asked for
    std::string TokenKey;        // the cloud API token it is registered under
    std::int64_t StartedAt = 0;  // milliseconds since the epoch

    bool operator==(const Registration&) const = default;
};

// One cloud API token the user authorised with (table `tokens`).
struct Token {
    std::int64_t ID = 0;
    std::string Key;
    std::string Name;  // workspace name reported by the cloud service

    bool operator==(const Token&) const = default;
};

// GetTokens hands back the tokens it could read and, beside them, the error of the last row's
// read (none when the last row was read or there were no rows), or the query's error.
struct TokenList {
    std::vector<Token> tokens;
    std::optional<common::Error> error;
};

// One minute of the miners' history as stored (table `history_minutes`); the blob's layout is
// the history's own.
struct HistoryMinute {
    std::int64_t minute = 0;  // minutes since the epoch
    std::string points;
};

}  // namespace database
