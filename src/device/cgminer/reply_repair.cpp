// What a miner's reply needs before a JSON decoder can read it.

#include "common/utf8.h"
#include "device/cgminer/reply_decode.h"

namespace cgminer {
namespace {

// True when the repair leaves `text` as it is: no NUL byte, no "}{", only valid UTF-8. Most
// replies are (but for the NUL the miner API writes after its reply), and then need no copy.
bool needsNoRepair(std::string_view text) {
    char previous = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '\0' || (c == '{' && previous == '}')) {
            return false;
        }
        if (static_cast<unsigned char>(c) >= 0x80) {
            const auto length = common::utf8SequenceLength(text, at);
            if (length == 0) {
                return false;
            }
            at += length - 1;
        }
        previous = c;
    }
    return true;
}

}  // namespace

std::string repairReply(std::string raw) {
    const auto last = raw.find_last_not_of('\0');
    const auto kept = last == std::string::npos ? 0 : last + 1;
    if (needsNoRepair(std::string_view(raw).substr(0, kept))) {
        raw.resize(kept);
        return raw;
    }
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
