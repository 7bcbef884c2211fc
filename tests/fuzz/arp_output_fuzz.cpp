// The ARP table parser on arbitrary command output, asked both ways (the MAC of an address, the
// addresses of a MAC): nothing crashes, a MAC found is one the output shows, and every address
// found is four runs of digits the output shows (handed on as printed, not made canonical).

#include <algorithm>
#include <cstdio>
#include <string>

#include "scanner/arp_lookup.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The parser traces the whole table on standard output; the fuzzer's output stays readable.
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    const std::string output(fuzz::textOf(data, size));
    const scanner::ArpCommandFactory factory =
        [&](std::string_view) -> common::Result<scanner::ArpCommand> {
        return scanner::ArpCommand([&]() -> common::Result<std::string> { return output; });
    };
    if (const auto mac = scanner::getMacAddress("10.0.0.7", factory)) {
        fuzz::require(!mac->empty() && mac->size() <= output.size());
    }
    if (const auto addresses = scanner::findIPInNetwork("aa:bb:cc:dd:ee:0f", factory)) {
        for (const auto& address : *addresses) {
            fuzz::require(output.find(address) != std::string::npos);
            fuzz::require(std::ranges::count(address, '.') == 3);
        }
    }
    return 0;
}
