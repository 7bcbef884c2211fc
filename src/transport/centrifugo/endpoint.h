#pragma once

// The real-time server as every client of the process sees it: its URL, the TLS context, the
// connection settings and, in auto mode, the protocol version the first connect found.

#include <atomic>
#include <boost/asio/ssl/context.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "common/async.h"
#include "common/error.h"
#include "transport/centrifugo/protocol.h"
#include "transport/centrifugo/ws_url.h"

namespace platform {
struct BuildSettings;
}

namespace transport::centrifugo {

using namespace std::chrono_literals;

struct RealtimeSettings {
    std::string url;  // ws:// or wss://
    ProtocolMode protocol = ProtocolMode::Auto;
    std::string name = "vetrahub";                // client name announced in the connect command
    std::chrono::milliseconds readTimeout = 5s;   // wait for each reply
    std::chrono::milliseconds writeTimeout = 1s;  // each write
    std::chrono::milliseconds handshakeTimeout = 1s;     // TCP connect + TLS + WebSocket upgrade
    std::chrono::milliseconds pingInterval = 25s;        // v1 client pings
    std::chrono::milliseconds maxServerPingDelay = 10s;  // v2: ping interval + this = dead link
    std::chrono::milliseconds minReconnectDelay = 200ms;
    std::chrono::milliseconds maxReconnectDelay = 20s;
};

// The URL and protocol from the build settings, the rest at their defaults.
common::Result<RealtimeSettings> realtimeSettingsFrom(const platform::BuildSettings& build);

class Endpoint {
    struct Private {};

  public:
    // Fails on a URL that is not ws:// or wss:// or an unreadable CA file.
    static common::Result<std::shared_ptr<Endpoint>> create(asio::any_io_executor executor,
                                                            RealtimeSettings settings,
                                                            const std::string& extraCaFile);

    Endpoint(Private, asio::any_io_executor executor, RealtimeSettings settings, WsUrl url,
             std::shared_ptr<asio::ssl::context> tls);

    asio::any_io_executor executor() const { return executor_; }
    const RealtimeSettings& settings() const { return settings_; }
    const WsUrl& url() const { return url_; }
    asio::ssl::context* tls() const { return tls_.get(); }

    // The version to speak: the fixed one, or in auto mode the one learnt (none yet: try both).
    std::optional<ProtocolVersion> version() const;
    // Auto mode: remembers the version of the first successful connect for every later one.
    void learnVersion(ProtocolVersion version);

  private:
    asio::any_io_executor executor_;
    RealtimeSettings settings_;
    WsUrl url_;
    std::shared_ptr<asio::ssl::context> tls_;
    std::atomic<int> learnt_{-1};
};

}  // namespace transport::centrifugo
