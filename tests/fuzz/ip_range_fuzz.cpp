// The address-range parser on arbitrary text given as an address, a range and a block: nothing
// crashes, an expansion never exceeds the limit it is given, and every address it yields is a
// dotted IPv4 text.

#include <string>
#include <vector>

#include "scanner/ip_range.h"
#include "support/fuzz_support.h"

namespace {

constexpr std::size_t kMostAddresses = 4096;

void checkAddresses(const std::vector<std::string>& addresses) {
    fuzz::require(addresses.size() <= kMostAddresses);
    for (const auto& address : addresses) {
        fuzz::require(scanner::parseIPv4(address).has_value());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::textOf(data, size);
    (void)scanner::rangeBlock(text);
    (void)scanner::cidrBlock(text);
    if (const auto range = scanner::rangeIPGetter(text, kMostAddresses)) {
        checkAddresses(*range);
    }
    if (const auto block = scanner::cdirgetter(text, kMostAddresses)) {
        checkAddresses(*block);
    }
    return 0;
}
