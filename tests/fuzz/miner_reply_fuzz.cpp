// The miner-API reply repair and decoding, and the bounded read of web pages, on arbitrary
// bytes: nothing throws or crashes, the repaired text holds no NUL and is valid UTF-8 (repairing
// it again changes nothing), a decoded reply is an object, and every refusal is an error value.

#include <nlohmann/json.hpp>

#include "device/cgminer/reply_decode.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string raw(fuzz::textOf(data, size));
    const auto repaired = cgminer::repairReply(raw);
    fuzz::require(repaired.find('\0') == std::string::npos);
    fuzz::require(cgminer::repairReply(repaired) == repaired);
    // Valid UTF-8: the strict encoder accepts it as a text.
    (void)nlohmann::json(repaired).dump();

    const auto reply = cgminer::decodeReply(raw);
    if (reply) {
        fuzz::require(reply->is_object());
    } else {
        fuzz::require(reply.error().message.starts_with("failed to decode response: "));
    }
    const auto page = cgminer::decodePage(raw);
    fuzz::require(page.has_value() || !page.error().message.empty());
    return 0;
}
