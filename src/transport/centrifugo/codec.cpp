#include "transport/centrifugo/codec.h"

#include "transport/centrifugo/codec_util.h"

namespace transport::centrifugo {

const Codec& v1Codec();
const Codec& v2Codec();

const Codec& codecFor(ProtocolVersion version) {
    return version == ProtocolVersion::V1 ? v1Codec() : v2Codec();
}

ConnectResult readConnectResult(const nlohmann::ordered_json& result) {
    using namespace detail;
    return ConnectResult{.client = textMember(result, "client"),
                         .version = textMember(result, "version"),
                         .expires = boolMember(result, "expires"),
                         .ttl = uintMember(result, "ttl"),
                         .ping = uintMember(result, "ping"),
                         .pong = boolMember(result, "pong")};
}

SubscribeResult readSubscribeResult(const nlohmann::ordered_json& result) {
    return SubscribeResult{.recovered = detail::boolMember(result, "recovered")};
}

RefreshResult readRefreshResult(const nlohmann::ordered_json& result) {
    return RefreshResult{.expires = detail::boolMember(result, "expires"),
                         .ttl = detail::uintMember(result, "ttl")};
}

std::string v1Ping(std::uint32_t id) {
    return "{\"id\":" + std::to_string(id) + ",\"method\":7}";
}

}  // namespace transport::centrifugo
