// Both real-time protocol codecs on arbitrary server messages: nothing throws or crashes, a
// message is either frames or an error, and the result readers accept whatever a reply holds.

#include <variant>

#include "support/fuzz_support.h"
#include "transport/centrifugo/codec.h"

namespace {

using namespace transport::centrifugo;

void decodeWith(ProtocolVersion version, std::string_view message) {
    const auto frames = codecFor(version).decode(message);
    if (!frames) {
        fuzz::require(!frames.error().message.empty());
        return;
    }
    for (const auto& frame : *frames) {
        if (const auto* reply = std::get_if<Reply>(&frame)) {
            (void)readConnectResult(reply->result);
            (void)readSubscribeResult(reply->result);
            (void)readRefreshResult(reply->result);
        } else if (const auto* publication = std::get_if<PublicationPush>(&frame)) {
            // The data is re-encoded compact JSON: it reads back.
            fuzz::require(!nlohmann::json::parse(publication->data, nullptr, false).is_discarded());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto message = fuzz::textOf(data, size);
    decodeWith(ProtocolVersion::V1, message);
    decodeWith(ProtocolVersion::V2, message);
    return 0;
}
