// What a miner's reply needs before a JSON decoder can read it.

#include "device/cgminer/reply_decode.h"

namespace cgminer {
namespace {

// Length of the valid UTF-8 sequence starting at `at`, or 0 when it is not one.
std::size_t utf8Length(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const auto lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

}  // namespace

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
        const auto length = utf8Length(raw, at);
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
    const auto text = repairReply(std::move(raw));
    if (auto shape = common::checkJsonShape(text, kApiReplyBounds); !shape) {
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
