// Client protocol v1: commands are {"id","method","params"}; replies {"id","result"|"error"};
// pushes are replies without an id whose result has a "type" (0, left out, = publication).

#include "transport/centrifugo/codec.h"
#include "transport/centrifugo/codec_util.h"

namespace transport::centrifugo {
namespace {

using detail::Json;

enum Method { Connect = 0, Subscribe = 1, Unsubscribe = 2, Publish = 3, Refresh = 10 };
enum PushType { Publication = 0, Unsub = 3, Disconnect = 7 };

std::string command(std::uint32_t id, Method method, const std::string& params) {
    return "{\"id\":" + std::to_string(id) + ",\"method\":" + std::to_string(method) +
           ",\"params\":" + params + "}";
}

Reply decodeReply(const Json& object, std::uint32_t id) {
    Reply reply{.id = id};
    if (const Json* error = detail::member(object, "error"); error != nullptr) {
        reply.error = ReplyError{.code = detail::uintMember(*error, "code"),
                                 .message = detail::textMember(*error, "message")};
        return reply;
    }
    if (const Json* result = detail::member(object, "result"); result && result->is_object()) {
        reply.kind = "result";
        reply.result = *result;
    }
    return reply;
}

Frame decodePush(const Json& push) {
    const std::string channel = detail::textMember(push, "channel");
    const Json* data = detail::member(push, "data");
    static const Json kEmpty = Json::object();
    const Json& body = data != nullptr ? *data : kEmpty;
    switch (detail::uintMember(push, "type")) {
        case Publication:
            return PublicationPush{.channel = channel, .data = detail::dumpMember(body, "data")};
        case Unsub:
            return UnsubscribePush{.channel = channel};
        case Disconnect: {
            DisconnectPush disconnect{.code = detail::uintMember(body, "code"),
                                      .reason = detail::textMember(body, "reason")};
            if (const Json* flag = detail::member(body, "reconnect"); flag && flag->is_boolean()) {
                disconnect.reconnect = flag->get<bool>();
            }
            return disconnect;
        }
        default:
            return OtherPush{};
    }
}

class V1Codec final : public Codec {
  public:
    ProtocolVersion version() const override { return ProtocolVersion::V1; }

    std::string connect(std::uint32_t id, std::string_view token,
                        std::string_view name) const override {
        std::string params = "{";
        if (!token.empty()) {
            params += "\"token\":" + detail::quote(token) + ",";
        }
        params += "\"name\":" + detail::quote(name) + "}";
        return command(id, Connect, params);
    }

    std::string subscribe(std::uint32_t id, std::string_view channel) const override {
        return command(id, Subscribe, "{\"channel\":" + detail::quote(channel) + "}");
    }

    std::string unsubscribe(std::uint32_t id, std::string_view channel) const override {
        return command(id, Unsubscribe, "{\"channel\":" + detail::quote(channel) + "}");
    }

    std::string publish(std::uint32_t id, std::string_view channel,
                        std::string_view data) const override {
        return command(
            id, Publish,
            "{\"channel\":" + detail::quote(channel) + ",\"data\":" + std::string(data) + "}");
    }

    std::string refresh(std::uint32_t id, std::string_view token) const override {
        return command(id, Refresh, "{\"token\":" + detail::quote(token) + "}");
    }

    common::Result<std::vector<Frame>> decode(std::string_view message) const override {
        auto objects = detail::parseLines(message);
        if (!objects) {
            return std::unexpected(objects.error());
        }
        std::vector<Frame> frames;
        frames.reserve(objects->size());
        for (const auto& object : *objects) {
            if (auto id = detail::uintMember(object, "id"); id != 0) {
                frames.emplace_back(decodeReply(object, id));
            } else if (const Json* result = detail::member(object, "result");
                       result != nullptr && result->is_object()) {
                frames.push_back(decodePush(*result));
            } else {
                frames.emplace_back(OtherPush{});
            }
        }
        return frames;
    }
};

}  // namespace

const Codec& v1Codec() {
    static const V1Codec codec;
    return codec;
}

}  // namespace transport::centrifugo
