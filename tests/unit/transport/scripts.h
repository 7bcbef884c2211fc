#pragma once

// Pieces of server behaviour shared by the scripted-server tests.

#include <nlohmann/json.hpp>
#include <string>

#include "scripted_server.h"
#include "test_loop.h"

namespace transport::testing {

// Fast deadlines so that failures show within a test's patience.
inline centrifugo::RealtimeSettings fastSettings(std::string url, centrifugo::ProtocolMode mode) {
    return centrifugo::RealtimeSettings{.url = std::move(url),
                                        .protocol = mode,
                                        .readTimeout = 400ms,
                                        .writeTimeout = 400ms,
                                        .handshakeTimeout = 400ms,
                                        .pingInterval = 25s,
                                        .maxServerPingDelay = 300ms,
                                        .minReconnectDelay = 50ms,
                                        .maxReconnectDelay = 200ms};
}

inline std::shared_ptr<centrifugo::Endpoint> endpointFor(TestLoop& loop,
                                                         centrifugo::RealtimeSettings settings,
                                                         const std::string& caFile = "") {
    auto endpoint = centrifugo::Endpoint::create(loop.executor(), std::move(settings), caFile);
    EXPECT_TRUE(endpoint) << endpoint.error().message;
    return *endpoint;
}

// The id of a client command, 0 when it has none.
inline std::uint32_t commandId(const std::string& frame) {
    auto json = nlohmann::json::parse(frame, nullptr, false);
    return json.is_object() && json.contains("id") ? json["id"].get<std::uint32_t>() : 0;
}

// Reads until the client goes away, answering v2 pongs and v1 pings on the way; records
// "closed" in `log` at the end when a log is given.
inline common::Task<void> idle(std::shared_ptr<ServerPeer> peer, EventRecorder* log = nullptr) {
    while (auto message = co_await peer->read()) {
        if (message->find("\"method\":7") != std::string::npos) {
            std::string reply = "{\"id\":" + std::to_string(commandId(*message)) + "}";
            co_await peer->send(std::move(reply));
        }
    }
    if (log != nullptr) {
        log->add("closed");
    }
}

// Reads the connect command and accepts it with `result` (a JSON object text).
inline common::Task<std::string> acceptConnect(std::shared_ptr<ServerPeer> peer,
                                               centrifugo::ProtocolVersion version,
                                               const std::string& result) {
    auto connect = co_await peer->read();
    if (!connect) {
        co_return std::string{};
    }
    // (g++ 12 mishandles temporaries of a conditional inside co_await: build the frame first.)
    std::string reply = "{\"id\":1,\"result\":" + result + "}";
    if (version == centrifugo::ProtocolVersion::V2) {
        reply = "{\"id\":1,\"connect\":" + result + "}";
    }
    co_await peer->send(std::move(reply));
    co_return *connect;
}

// Reads one subscribe command and confirms it.
inline common::Task<std::string> acceptSubscribe(std::shared_ptr<ServerPeer> peer,
                                                 centrifugo::ProtocolVersion version) {
    auto subscribe = co_await peer->read();
    if (!subscribe) {
        co_return std::string{};
    }
    const auto id = std::to_string(commandId(*subscribe));
    std::string reply = "{\"id\":" + id + ",\"result\":{}}";
    if (version == centrifugo::ProtocolVersion::V2) {
        reply = "{\"id\":" + id + ",\"subscribe\":{}}";
    }
    co_await peer->send(std::move(reply));
    co_return *subscribe;
}

}  // namespace transport::testing
