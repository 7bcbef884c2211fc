// The stock decoders on whatever a miner may answer: the miner-API readings over a reply decoded
// as a collection decodes it (repaired, into its arena), and the network page readings over a
// bounded page read. Nothing throws or crashes, and every failure is an error value with a text.

#include "device/cgminer/api_reply.h"
#include "device/cgminer/reply_decode.h"
#include "device/cgminer/stock/stock_decoders.h"
#include "support/fuzz_support.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cgminer::stock;
    const auto text = fuzz::textOf(data, size);
    if (const auto page = cgminer::decodePage(text)) {
        (void)networkFrom(*page);
        check(macAddressFrom(*page));
    }
    const auto decoded = cgminer::decodeApiReply(std::string(text));
    if (!decoded) {
        return 0;
    }
    const auto& reply = *decoded;
    common::Warnings warnings;
    check(isStockVersion(*reply));
    check(firmwareVersionFrom(*reply));
    check(deviceTypeFrom(*reply));
    check(chainsFrom(*reply, &warnings));
    check(chipRatesFrom(*reply));
    check(chipTemperaturesFrom(*reply));
    check(fansFrom(*reply, &warnings));
    check(elapsedSecondsFrom(*reply));
    check(poolsFrom(*reply, &warnings));
    for (const auto& warning : warnings) {
        fuzz::require(!warning.message.empty());
    }
    return 0;
}
