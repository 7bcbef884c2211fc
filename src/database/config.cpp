#include <SQLiteCpp/Statement.h>

#include "database/connector.h"
#include "database/row_reader.h"
#include "database/statements.h"
#include "logger/logger.h"

namespace database {
namespace {

// The statements are fixed texts, blanks included.
constexpr const char* kSelectConfig =
    "SELECT httpTimeout, wsWriteTimeout, passwordVerificationTimeout, retryConnectionTimeout, "
    "requestTimeout, whatsminerDownloadLog, cacheLogTimeout, loadingARP, port, "
    "networkLocalListing FROM configs  WHERE id == 1";
constexpr const char* kUpdateConfig =
    "UPDATE configs SET HTTPTimeout = ?, WsWriteTimeout = ?, PasswordVerificationTimeout = ?, "
    "RetryConnectionTimeout = ?, RequestTimeout = ?, WhatsminerDownloadLog = ?, "
    "cacheLogTimeout = ?, LoadingARP = ?, Port = ?, NetworkLocalListing = ?  WHERE id == 1";

}  // namespace

Config defaultConfig() {
    return Config{.HTTPTimeout = 300000,
                  .WsWriteTimeout = 5000,
                  .PasswordVerificationTimeout = 600000,
                  .RetryConnectionTimeout = 60000,
                  .RequestTimeout = 300,
                  .WhatsminerDownloadLog = true,
                  .CacheLogTimeout = 120000,
                  .LoadingARP = true,
                  .Port = 8081,
                  .NetworkLocalListing = true};
}

common::Result<Config> Connector::GetConfig() {
    std::lock_guard lock(mutex_);
    auto fail = [](const common::Error& error) -> common::Result<Config> {
        logger::error().print("database GetConfigBD ", error);
        return std::unexpected(error);
    };
    Config config;
    auto query = prepare(kSelectConfig);
    if (!query) {
        return fail(query.error());
    }
    for (;;) {
        const auto row = detail::step(*query);
        if (!row) {
            return fail(row.error());
        }
        if (!*row) {
            break;
        }
        RowReader reader(*query);
        reader.integer(0, config.HTTPTimeout)
            .integer(1, config.WsWriteTimeout)
            .integer(2, config.PasswordVerificationTimeout)
            .integer(3, config.RetryConnectionTimeout)
            .integer(4, config.RequestTimeout)
            .flag(5, config.WhatsminerDownloadLog)
            .integer(6, config.CacheLogTimeout)
            .flag(7, config.LoadingARP)
            .integer(8, config.Port)
            .flag(9, config.NetworkLocalListing);
        if (auto read = reader.status(); !read) {
            return fail(read.error());
        }
        logger::debug().format(
            "GetConfig HTTPTimeout %v WsWriteTimeout %v PasswordVerificationTimeout %v "
            "RetryConnectionTimeout %v RequestTimeout %v WhatsminerDownloadLog %t cacheLogTimeout "
            "%v LoadingARP %t Port %d NetworkLocalListing %t",
            config.HTTPTimeout, config.WsWriteTimeout, config.PasswordVerificationTimeout,
            config.RetryConnectionTimeout, config.RequestTimeout, config.WhatsminerDownloadLog,
            config.CacheLogTimeout, config.LoadingARP, config.Port, config.NetworkLocalListing);
    }
    return config;
}

common::Status Connector::UpdateConfig(const Config& config) {
    std::lock_guard lock(mutex_);
    auto statement = prepare(kUpdateConfig);
    if (!statement) {
        logger::error().print("database Prepare error: ", statement.error());
        return std::unexpected(statement.error());
    }
    auto done = detail::execute(
        *statement, config.HTTPTimeout, config.WsWriteTimeout, config.PasswordVerificationTimeout,
        config.RetryConnectionTimeout, config.RequestTimeout, config.WhatsminerDownloadLog,
        config.CacheLogTimeout, config.LoadingARP, config.Port, config.NetworkLocalListing);
    if (!done) {
        logger::error().print("database UpdateConfig ", done.error());
    }
    return done;
}

}  // namespace database
