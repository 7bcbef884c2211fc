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

  protected:
    Frame frame(const Json& object) const override {
        if (object.empty()) {
            return ServerPing{};
        }
        if (auto id = detail::uintMember(object, "id"); id != 0) {
            return decodeReply(object, id);
        }
        if (const Json* push = detail::member(object, "push"); push != nullptr) {
            return decodePush(*push);
        }
        return OtherPush{};
    }

    std::string command(std::uint32_t id, Request request, const std::string& body) const override {
        return "{\"id\":" + std::to_string(id) + ",\"" + std::string(nameOf(request)) +
               "\":" + body + "}";
    }

  private:
    static std::string_view nameOf(Request request) {
        switch (request) {
            case Request::Connect:
                return "connect";
            case Request::Subscribe:
                return "subscribe";
            case Request::Unsubscribe:
                return "unsubscribe";
            case Request::Publish:
                return "publish";
            case Request::Refresh:
                break;
        }
        return "refresh";
    }
};

}  // namespace

const Codec& v2Codec() {
    static const V2Codec codec;
    return codec;
}

}  // namespace transport::centrifugo
