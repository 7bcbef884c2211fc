// Client protocol v2: each command is an object with "id" and one member named after the
// request; replies carry the result under the same name; pushes come under "push"; the server
// pings with an empty object.

#include <array>

#include "transport/centrifugo/codec.h"
#include "transport/centrifugo/codec_util.h"

namespace transport::centrifugo {
namespace {

using detail::Json;

constexpr std::array<std::string_view, 12> kResultNames = {
    "connect", "subscribe", "unsubscribe", "publish", "presence", "presence_stats",
    "history", "ping",      "send",        "rpc",     "refresh",  "sub_refresh"};

std::string command(std::uint32_t id, std::string_view name, const std::string& body) {
    return "{\"id\":" + std::to_string(id) + ",\"" + std::string(name) + "\":" + body + "}";
}

Reply decodeReply(const Json& object, std::uint32_t id) {
    Reply reply{.id = id};
    if (const Json* error = detail::member(object, "error"); error != nullptr) {
        reply.error = ReplyError{.code = detail::uintMember(*error, "code"),
                                 .message = detail::textMember(*error, "message"),
                                 .temporary = detail::boolMember(*error, "temporary")};
        return reply;
    }
    for (auto name : kResultNames) {
        if (const Json* result = detail::member(object, name); result && result->is_object()) {
            reply.kind = name;
            reply.result = *result;
            break;
        }
    }
    return reply;
}

Frame decodePush(const Json& push) {
    const std::string channel = detail::textMember(push, "channel");
    if (const Json* pub = detail::member(push, "pub"); pub != nullptr) {
        return PublicationPush{.channel = channel, .data = detail::dumpMember(*pub, "data")};
    }
    if (const Json* disconnect = detail::member(push, "disconnect"); disconnect != nullptr) {
        return DisconnectPush{.code = detail::uintMember(*disconnect, "code"),
                              .reason = detail::textMember(*disconnect, "reason")};
    }
    if (const Json* unsubscribe = detail::member(push, "unsubscribe"); unsubscribe != nullptr) {
        return UnsubscribePush{.channel = channel,
                               .code = detail::uintMember(*unsubscribe, "code"),
                               .reason = detail::textMember(*unsubscribe, "reason")};
    }
    return OtherPush{};
}

class V2Codec final : public Codec {
  public:
    ProtocolVersion version() const override { return ProtocolVersion::V2; }

    std::string connect(std::uint32_t id, std::string_view token,
                        std::string_view name) const override {
        std::string body = "{";
        if (!token.empty()) {
            body += "\"token\":" + detail::quote(token) + ",";
        }
        body += "\"name\":" + detail::quote(name) + "}";
        return command(id, "connect", body);
    }

    std::string subscribe(std::uint32_t id, std::string_view channel) const override {
        return command(id, "subscribe", "{\"channel\":" + detail::quote(channel) + "}");
    }

    std::string unsubscribe(std::uint32_t id, std::string_view channel) const override {
        return command(id, "unsubscribe", "{\"channel\":" + detail::quote(channel) + "}");
    }

    std::string publish(std::uint32_t id, std::string_view channel,
                        std::string_view data) const override {
        return command(
            id, "publish",
            "{\"channel\":" + detail::quote(channel) + ",\"data\":" + std::string(data) + "}");
    }

    std::string refresh(std::uint32_t id, std::string_view token) const override {
        return command(id, "refresh", "{\"token\":" + detail::quote(token) + "}");
    }

    common::Result<std::vector<Frame>> decode(std::string_view message) const override {
        auto objects = detail::parseLines(message);
        if (!objects) {
            return std::unexpected(objects.error());
        }
        std::vector<Frame> frames;
        frames.reserve(objects->size());
        for (const auto& object : *objects) {
            if (object.empty()) {
                frames.emplace_back(ServerPing{});
            } else if (auto id = detail::uintMember(object, "id"); id != 0) {
                frames.emplace_back(decodeReply(object, id));
            } else if (const Json* push = detail::member(object, "push"); push != nullptr) {
                frames.push_back(decodePush(*push));
            } else {
                frames.emplace_back(OtherPush{});
            }
        }
        return frames;
    }
};

}  // namespace

const Codec& v2Codec() {
    static const V2Codec codec;
    return codec;
}

}  // namespace transport::centrifugo
