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

std::string Codec::connect(std::uint32_t id, std::string_view token, std::string_view name) const {
    std::string body = "{";
    if (!token.empty()) {
        body += "\"token\":" + detail::quote(token) + ",";
    }
    body += "\"name\":" + detail::quote(name) + "}";
    return command(id, Request::Connect, body);
}

std::string Codec::subscribe(std::uint32_t id, std::string_view channel) const {
    return command(id, Request::Subscribe, "{\"channel\":" + detail::quote(channel) + "}");
}

std::string Codec::unsubscribe(std::uint32_t id, std::string_view channel) const {
    return command(id, Request::Unsubscribe, "{\"channel\":" + detail::quote(channel) + "}");
}

std::string Codec::publish(std::uint32_t id, std::string_view channel,
                           std::string_view data) const {
    return command(
        id, Request::Publish,
        "{\"channel\":" + detail::quote(channel) + ",\"data\":" + std::string(data) + "}");
}

std::string Codec::refresh(std::uint32_t id, std::string_view token) const {
    return command(id, Request::Refresh, "{\"token\":" + detail::quote(token) + "}");
}

common::Result<std::vector<Frame>> Codec::decode(std::string_view message) const {
    auto objects = detail::parseLines(message);
    if (!objects) {
        return std::unexpected(objects.error());
    }
    std::vector<Frame> frames;
    frames.reserve(objects->size());
    for (const auto& object : *objects) {
        frames.push_back(frame(object));
    }
    return frames;
}

std::string v1Ping(std::uint32_t id) {
    return "{\"id\":" + std::to_string(id) + ",\"method\":7}";
}

}  // namespace transport::centrifugo
