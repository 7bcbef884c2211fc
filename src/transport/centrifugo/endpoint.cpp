#include "transport/centrifugo/endpoint.h"

#include "platform/build_settings.h"
#include "transport/tls_context.h"

namespace transport::centrifugo {

common::Result<RealtimeSettings> realtimeSettingsFrom(const platform::BuildSettings& build) {
    auto mode = parseProtocolMode(build.realtimeProtocol);
    if (!mode) {
        return std::unexpected(mode.error());
    }
    return RealtimeSettings{.url = build.realtimeUrl, .protocol = *mode};
}

common::Result<std::shared_ptr<Endpoint>> Endpoint::create(asio::any_io_executor executor,
                                                           RealtimeSettings settings,
                                                           const std::string& extraCaFile) {
    auto url = parseWsUrl(settings.url);
    if (!url) {
        return std::unexpected(url.error());
    }
    std::shared_ptr<asio::ssl::context> tls;
    if (url->tls) {
        auto context = makeTlsContext(extraCaFile);
        if (!context) {
            return std::unexpected(context.error());
        }
        tls = std::move(*context);
    }
    return std::make_shared<Endpoint>(Private{}, executor, std::move(settings), std::move(*url),
                                      std::move(tls));
}

Endpoint::Endpoint(Private, asio::any_io_executor executor, RealtimeSettings settings, WsUrl url,
                   std::shared_ptr<asio::ssl::context> tls)
    : executor_(std::move(executor)),
      settings_(std::move(settings)),
      url_(std::move(url)),
      tls_(std::move(tls)) {}

std::optional<ProtocolVersion> Endpoint::version() const {
    switch (settings_.protocol) {
        case ProtocolMode::V1:
            return ProtocolVersion::V1;
        case ProtocolMode::V2:
            return ProtocolVersion::V2;
        case ProtocolMode::Auto:
            break;
    }
    const int learnt = learnt_.load();
    if (learnt < 0) {
        return std::nullopt;
    }
    return static_cast<ProtocolVersion>(learnt);
}

void Endpoint::learnVersion(ProtocolVersion version) {
    int unknown = -1;
    learnt_.compare_exchange_strong(unknown, static_cast<int>(version));
}

}  // namespace transport::centrifugo
