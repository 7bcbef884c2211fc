// What a miner's reply needs before a JSON decoder can read it.

#include "common/utf8.h"
#include "device/cgminer/reply_decode.h"

namespace cgminer {

std::string repairReply(std::string raw) {
    std::string text;
    text.reserve(raw.size() + 16);
    for (std::size_t at = 0; at < raw.size();) {
        const char c = raw[at];
        if (c == '\0') {
            ++at;
            continue;
        }
        if (c == '{' && !text.empty() && text.back() == '}') {
            text += ',';
        }
        const auto length = common::utf8SequenceLength(raw, at);
        if (length == 0) {
            text += "\xEF\xBF\xBD";  // U+FFFD, as the decoder would read a stray byte
            ++at;
            continue;
        }
        text.append(raw, at, length);
        at += length;
    }
    return text;
}

common::Result<nlohmann::json> decodeReply(std::string raw) {
    if (raw.size() > kApiReplyBounds.maxBytes) {
        return common::fail("failed to decode response: reply larger than " +
                            std::to_string(kApiReplyBounds.maxBytes) + " bytes");
    }
    const auto text = repairReply(std::move(raw));
    // The cap is on what the miner sent; the repair may add a separator per object.
    auto bounds = kApiReplyBounds;
    bounds.maxBytes = text.size();
    if (auto shape = common::checkJsonShape(text, bounds); !shape) {
        return common::fail("failed to decode response: " + shape.error().message);
    }
    try {
        auto reply = nlohmann::json::parse(text);
        if (reply.is_null()) {
            return nlohmann::json::object();
        }
        if (!reply.is_object()) {
            return common::fail(std::string("failed to decode response: reply is a JSON ") +
                                reply.type_name() + ", not an object");
        }
        return reply;
    } catch (const nlohmann::json::exception& error) {
        return common::fail(std::string("failed to decode response: ") + error.what());
    }
}

common::Result<nlohmann::json> decodePage(std::string_view body) {
    return common::decodeBounded(body, kPageBounds);
}

}  // namespace cgminer
