// The Whatsminer reply rewriter and the decoders of both APIs on whatever a miner may send:
// nothing throws or crashes, the rewritten text is always strict JSON, and every failure is an
// error value with a text. The same bytes also go to the log archive reader.

#include <nlohmann/json.hpp>

#include "device/whatsminer/log_archive.h"
#include "device/whatsminer/whatsminer_decoders.h"
#include "support/fuzz_support.h"

namespace {

using fuzz::check;

template <class T>
void check(const whatsminer::Decoded<T>& decoded) {
    check(decoded.value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace whatsminer;
    const auto text = fuzz::textOf(data, size);
    check(systemLogFromArchive(text, 2000));
    const auto repaired = repairReplyText(text);
    check(repaired);
    if (repaired) {
        fuzz::require(nlohmann::json::accept(repaired->json));
    }
    const auto decoded = decodeReply(text);
    check(decoded.value);
    if (!decoded.value) {
        return 0;
    }
    const auto& reply = *decoded.value;
    (void)looksLikeWhatsminer(reply);
    check(apiFromVersion(reply));
    check(api2FirmwareFrom(reply));
    check(api2ModelFrom(reply));
    check(api2MacFrom(reply));
    check(api2LedFrom(reply));
    check(api2NetworkFrom(reply));
    check(api2UptimeSecondsFrom(reply));
    check(api2FansFrom(reply));
    check(api2MiningFrom(reply));
    check(api2ChainsFrom(reply, reply));
    check(api2PoolsFrom(reply));
    check(api2PsuFrom(reply));
    check(api2ErrorCodesFrom(reply));
    check(legacyErrorCodesFrom(reply));
    check(api2TokenSeedFrom(reply));
    check(api2TuningFrom(reply));
    check(api3FirmwareFrom(reply));
    check(api3ModelFrom(reply));
    check(api3MacFrom(reply));
    check(api3LedFrom(reply));
    check(api3MiningFrom(reply));
    check(api3NetworkFrom(reply));
    check(api3PsuFrom(reply));
    check(api3ErrorCodesFrom(reply));
    check(api3SaltFrom(reply));
    check(api3UptimeSecondsFrom(reply));
    check(api3FansFrom(reply));
    check(api3ChainsFrom(reply, reply));
    check(api3PoolsFrom(reply));
    check(api3TuningFrom(reply, reply));
    check(api3LogSizeFrom(reply));
    return 0;
}
