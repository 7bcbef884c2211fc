// The LuxOS reply decoders on whatever a miner may answer, after the transport's repair and
// decoding: nothing throws or crashes, and every failure is an error value with a text.

#include "device/cgminer/luxos/luxos_decoders.h"
#include "device/cgminer/reply_decode.h"
#include "support/fuzz_support.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::textOf(data, size);
    (void)cgminer::luxos::luxorLastLogLines(text);
    const auto reply = cgminer::decodeReply(std::string(text));
    if (!reply) {
        return 0;
    }
    using namespace cgminer::luxos;
    (void)luxorAnswerStatus(*reply);
    (void)luxorHasSession(*reply);
    check(luxorSessionIdOf(*reply));
    check(luxorPoolIdsOf(*reply));
    (void)luxorIsLuxminerVersion(*reply);
    check(luxorFirmwareVersionOf(*reply));
    check(luxorBoardsOf(*reply));
    (void)luxorWattsOf(*reply);
    (void)luxorVoltageOf(*reply);
    check(luxorNetworkOf(*reply));
    check(luxorMacOf(*reply));
    check(luxorCoolingOf(*reply));
    check(luxorHostnameOf(*reply));
    check(luxorFansOf(*reply));
    (void)luxorProfilesReport(*reply);
    return 0;
}
