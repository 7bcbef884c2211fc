// The VNish page decoders on whatever a miner's REST API may answer, after the bounded page
// read: nothing throws or crashes, and every failure is an error value with a text.

#include "device/cgminer/reply_decode.h"
#include "device/cgminer/vnish/vnish_decoders.h"
#include "support/fuzz_support.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto page = cgminer::decodePage(fuzz::textOf(data, size));
    if (!page) {
        return 0;
    }
    using namespace cgminer::vnish;
    check(deviceTypeFrom(*page));
    check(firmwareVersionFrom(*page));
    check(macAddressFrom(*page));
    check(uptimeSecondsFrom(*page));
    check(chainsFrom(*page));
    check(fansFrom(*page));
    check(immersionCoolingFrom(*page));
    check(miningFrom(*page));
    check(poolsFrom(*page));
    check(locateLedFrom(*page));
    check(networkFrom(*page));
    check(hostnameFrom(*page));
    check(chipRatesFrom(*page));
    check(chipTemperaturesFrom(*page));
    return 0;
}
