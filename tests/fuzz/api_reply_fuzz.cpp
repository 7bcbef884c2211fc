// The miner-API reply decoding of a collection against decodeReply on arbitrary bytes: the same
// verdict, the same error text, the same value.

#include <nlohmann/json.hpp>

#include "device/cgminer/api_reply.h"
#include "device/cgminer/reply_decode.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string raw(fuzz::textOf(data, size));
    const auto before = cgminer::decodeReply(raw);
    const auto after = cgminer::decodeApiReply(raw);
    fuzz::require(before.has_value() == after.has_value());
    if (before) {
        fuzz::require((*after)->is_object());
        fuzz::require(cgminer::toJson(**after) == *before);
    } else {
        fuzz::require(after.error().message == before.error().message);
    }
    return 0;
}
