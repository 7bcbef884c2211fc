// The Avalon decoders over a miner-API reply (the status table inside "STATS" and the readings
// taken from it) on whatever a miner may answer: nothing throws or crashes, every failure is an
// error value with a text.

#include "device/cgminer/avalon/avalon_decoders.h"
#include "device/cgminer/reply_decode.h"
#include "support/fuzz_support.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cgminer::avalon;
    const auto reply = cgminer::decodeReply(std::string(fuzz::textOf(data, size)));
    if (!reply) {
        return 0;
    }
    check(decodeUptime(*reply));
    const auto status = statusTableOf(*reply);
    if (!status) {
        fuzz::require(!status.error().message.empty());
        return 0;
    }
    check(hashBoards(*status));
    check(decodeChains(*status));
    check(decodeChipValues(*status, "PVT_V"));
    check(decodeChipValues(*status, "PVT_T"));
    (void)decodeFans(*status);
    check(decodeMiningState(*status));
    return 0;
}
