// Reading and changing the settings. A successful change restarts the controller and this
// service through the shell.

#include <algorithm>
#include <array>

#include "database/connector.h"
#include "logger/logger.h"
#include "logger/stdout.h"
#include "server/endpoints.h"
#include "server/port_check.h"
#include "server/request_body.h"

namespace server {
namespace {

constexpr char kRestartBusy[] =
    "a restart of the agent is already in progress; try again in a few seconds";

Json configJson(const database::Config& config) {
    return Json{{"id", 1},
                {"http_timeout", config.HTTPTimeout},
                {"ws_write_timeout", config.WsWriteTimeout},
                {"password_verification_timeout", config.PasswordVerificationTimeout},
                {"retry_connection_timeout", config.RetryConnectionTimeout},
                {"request_timeout", config.RequestTimeout},
                {"whatsminer_download_log", config.WhatsminerDownloadLog},
                {"cache_log_timeout", config.CacheLogTimeout},
                {"loadingARP", config.LoadingARP},
                {"port", config.Port},
                {"networkLocalListing", config.NetworkLocalListing}};
}

struct Bound {
    std::int64_t database::Config::*field;
    std::int64_t lowest;
    std::int64_t highest;
    const char* message;
};

constexpr std::array kBounds = {
    Bound{&database::Config::HTTPTimeout, 300000, 900000,
          "HTTPTimeout must be between 5 and 15 minutes"},
    Bound{&database::Config::WsWriteTimeout, 5000, 30000,
          "WsWriteTimeout must be between 5 and 30 seconds"},
    Bound{&database::Config::PasswordVerificationTimeout, 60000, 1800000,
          "PasswordVerificationTimeout must be between 1 and 30 minutes"},
    Bound{&database::Config::RetryConnectionTimeout, 60000, 1200000,
          "RetryConnectionTimeout must be between 1 and 20 minutes"},
    Bound{&database::Config::RequestTimeout, 20, 5000,
          "RequestTimeout must be between 20 milliseconds and 5 seconds"},
    Bound{&database::Config::CacheLogTimeout, 120000, 1200000,
          "CacheLogTimeout must be between 2 and 20 minutes"},
};

// Raises or lowers each duration into its range; one message per value changed.
std::vector<std::string> clampDurations(database::Config& config) {
    std::vector<std::string> messages;
    for (const auto& bound : kBounds) {
        auto& value = config.*bound.field;
        if (value < bound.lowest || value > bound.highest) {
            value = value < bound.lowest ? bound.lowest : bound.highest;
            messages.emplace_back(bound.message);
        }
    }
    return messages;
}

struct DurationMember {
    const char* key;
    std::int64_t database::Config::*field;
};
constexpr std::array kDurationMembers = {
    DurationMember{"http_timeout", &database::Config::HTTPTimeout},
    DurationMember{"ws_write_timeout", &database::Config::WsWriteTimeout},
    DurationMember{"password_verification_timeout", &database::Config::PasswordVerificationTimeout},
    DurationMember{"retry_connection_timeout", &database::Config::RetryConnectionTimeout},
    DurationMember{"request_timeout", &database::Config::RequestTimeout},
    DurationMember{"cache_log_timeout", &database::Config::CacheLogTimeout},
};

struct SwitchMember {
    const char* key;
    bool database::Config::*field;
};
constexpr std::array kSwitchMembers = {
    SwitchMember{"whatsminer_download_log", &database::Config::WhatsminerDownloadLog},
    SwitchMember{"loadingARP", &database::Config::LoadingARP},
    SwitchMember{"networkLocalListing", &database::Config::NetworkLocalListing},
};

// What an update starts from: the stored row, or (no row, or it cannot be read) the defaults
// the cycle runs with then.
database::Config storedOrDefaultConfig(database::Connector& store) {
    const auto stored = store.GetConfig();
    if (!stored || *stored == database::Config{}) {
        return database::defaultConfig();
    }
    return *stored;
}

}  // namespace

void Endpoints::getConfig(Exchange& exchange) {
    const auto config = deps_.store->GetConfig();
    if (!config) {
        logger::Println("don't have config:", config.error());
        plainError(exchange.response, "Configuration not found", 500);
        return;
    }
    renderJSON(exchange, Json{{"config", configJson(*config)}});
}

void Endpoints::updateConfig(Exchange& exchange) {
    BodyReader body(exchange.request.body);
    const auto item = body.root().object("config");
    const auto id = item.integer("id");
    // A member the body leaves out (or sends as null) keeps its stored value: a partial save
    // must never turn a switch off or a duration down to its minimum, and above all never move
    // the listener from 127.0.0.1 to every address.
    auto config = storedOrDefaultConfig(*deps_.store);
    for (const auto& member : kDurationMembers) {
        if (item.has(member.key)) {
            config.*member.field = item.integer(member.key);
        }
    }
    for (const auto& member : kSwitchMembers) {
        if (item.has(member.key)) {
            config.*member.field = item.boolean(member.key);
        }
    }
    if (item.has("port")) {
        config.Port = static_cast<int>(std::clamp<std::int64_t>(item.integer("port"), -1, 65536));
    }
    std::vector<std::string> corrections;
    const auto answer = [&](const std::string& message) {
        renderJSON(exchange,
                   Json{{"result", {{"message", message}, {"error", listOrNull(corrections)}}}});
    };

    if (body.error()) {
        logger::debug().print(*body.error());
        answer("error decoding JSON");
        return;
    }
    if (id == 0) {
        answer("no config provided");
        return;
    }
    // One update at a time: the shell takes one restart signal per cycle, and this service is
    // closed once it has.
    if (restarting_.exchange(true)) {
        answer(kRestartBusy);
        return;
    }
    // A port the next start cannot listen on would make every later start exit at once.
    if (config.Port < 1 || config.Port > 65535) {
        restarting_ = false;
        answer("port must be between 1 and 65535");
        return;
    }
    if (config.Port != listenPort_) {
        const auto host = config.NetworkLocalListing ? "127.0.0.1" : "0.0.0.0";
        if (const auto free = portAvailable(host, config.Port); !free) {
            restarting_ = false;
            answer("port " + std::to_string(config.Port) +
                   " cannot be used: " + free.error().message);
            return;
        }
    }
    corrections = clampDurations(config);
    if (const auto stored = deps_.store->UpdateConfig(config); !stored) {
        logger::error().print("problem in update config:", stored.error());
        restarting_ = false;
        answer("error update config in database");
        return;
    }
    answer("OK");
    if (deps_.requestRestart) {
        deps_.requestRestart();
    }
}

}  // namespace server
