#pragma once

// Encoding of client commands and decoding of server messages, one codec per protocol version.
// Codecs are pure functions of their input; the connection decides what to do with the frames.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/error.h"
#include "transport/centrifugo/protocol.h"

namespace transport::centrifugo {

struct ReplyError {
    std::uint32_t code = 0;
    std::string message;
    bool temporary = false;  // v2 only: the server asks the client to try again

    bool operator==(const ReplyError&) const = default;
};

// The answer to one of our commands. `result` is the command's result object (empty when the
// server left it out); which fields it has depends on the command the id belongs to.
struct Reply {
    std::uint32_t id = 0;
    // Where the result came from: the request's name in v2 ("connect", "publish", ...), "result"
    // in v1, empty when the reply carried neither. Tells a v1 answer from a v2 one.
    std::string kind;
    std::optional<ReplyError> error;
    nlohmann::ordered_json result = nlohmann::ordered_json::object();
};

// A publication on a channel; `data` is the publication's JSON value as compact text.
struct PublicationPush {
    std::string channel;
    std::string data;
};

// The server announces that it ends the connection.
struct DisconnectPush {
    std::uint32_t code = 0;
    std::string reason;
    std::optional<bool> reconnect;  // v1 carries an explicit flag; v2 decides by code
};

// The server ended one subscription.
struct UnsubscribePush {
    std::string channel;
    std::uint32_t code = 0;
    std::string reason;
};

// v2: the server's ping, "{}"; answered with "{}" when the connect result asked for pongs.
struct ServerPing {};

// A push the client has no use for (join, leave, message, ...).
struct OtherPush {};

using Frame =
    std::variant<Reply, PublicationPush, DisconnectPush, UnsubscribePush, ServerPing, OtherPush>;

struct ConnectResult {
    std::string client;
    std::string version;
    bool expires = false;
    std::uint32_t ttl = 0;   // seconds until the connection token expires
    std::uint32_t ping = 0;  // v2: seconds between server pings; 0 = the server does not ping
    bool pong = false;       // v2: the server wants "{}" answers to its pings
};

struct SubscribeResult {
    bool recovered = false;
};

struct RefreshResult {
    bool expires = false;
    std::uint32_t ttl = 0;
};

// Readers of result objects; absent or mistyped members keep their zero values.
ConnectResult readConnectResult(const nlohmann::ordered_json& result);
SubscribeResult readSubscribeResult(const nlohmann::ordered_json& result);
RefreshResult readRefreshResult(const nlohmann::ordered_json& result);

// The two versions share their command bodies and the splitting of a message into lines; each
// wraps a body in its own command object and reads a line in its own way.
class Codec {
  public:
    virtual ~Codec() = default;

    virtual ProtocolVersion version() const = 0;
    // An empty token is left out of the command.
    std::string connect(std::uint32_t id, std::string_view token, std::string_view name) const;
    std::string subscribe(std::uint32_t id, std::string_view channel) const;
    std::string unsubscribe(std::uint32_t id, std::string_view channel) const;
    // `data` must be one JSON value; it is embedded as it is.
    std::string publish(std::uint32_t id, std::string_view channel, std::string_view data) const;
    std::string refresh(std::uint32_t id, std::string_view token) const;

    // One WebSocket message: one or more frames separated by line feeds; empty lines are
    // skipped and unknown members ignored. A line that is not a JSON object fails the message.
    common::Result<std::vector<Frame>> decode(std::string_view message) const;

  protected:
    // The frame one line of a message holds.
    virtual Frame frame(const nlohmann::ordered_json& object) const = 0;
    enum class Request { Connect, Subscribe, Unsubscribe, Publish, Refresh };
    // The command object of `request` with its body (a JSON object).
    virtual std::string command(std::uint32_t id, Request request,
                                const std::string& body) const = 0;
};

const Codec& codecFor(ProtocolVersion version);

// v1 keeps the link alive with client pings, each answered by a reply.
std::string v1Ping(std::uint32_t id);
// v2 answers a server ping with an empty object.
inline constexpr std::string_view kV2Pong = "{}";

}  // namespace transport::centrifugo
