// Client protocol v1: commands are {"id","method","params"}; replies {"id","result"|"error"};
// pushes are replies without an id whose result has a "type" (0, left out, = publication).

#include "transport/centrifugo/codec.h"
#include "transport/centrifugo/codec_util.h"

namespace transport::centrifugo {
namespace {

using detail::Json;

enum PushType { Publication = 0, Unsub = 3, Disconnect = 7 };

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

  protected:
    Frame frame(const Json& object) const override {
        if (auto id = detail::uintMember(object, "id"); id != 0) {
            return decodeReply(object, id);
        }
        if (const Json* result = detail::member(object, "result");
            result != nullptr && result->is_object()) {
            return decodePush(*result);
        }
        return OtherPush{};
    }

    std::string command(std::uint32_t id, Request request, const std::string& body) const override {
        return "{\"id\":" + std::to_string(id) +
               ",\"method\":" + std::to_string(methodOf(request)) + ",\"params\":" + body + "}";
    }

  private:
    static int methodOf(Request request) {
        switch (request) {
            case Request::Connect:
                return 0;
            case Request::Subscribe:
                return 1;
            case Request::Unsubscribe:
                return 2;
            case Request::Publish:
                return 3;
            case Request::Refresh:
                break;
        }
        return 10;
    }
};

}  // namespace

const Codec& v1Codec() {
    static const V1Codec codec;
    return codec;
}

}  // namespace transport::centrifugo
