// The Avalon status-text decoder on arbitrary bytes: it never throws or crashes, an error comes
// with an empty table, every number it hands out is finite, and decoding is deterministic.

#include <cmath>
#include <variant>

#include "device/cgminer/avalon/avalon_status_text.h"
#include "support/fuzz_support.h"

namespace {

using namespace cgminer::avalon;
using fuzz::require;

void checkScalar(const StatusScalar& scalar) {
    if (const auto* number = std::get_if<double>(&scalar)) {
        require(std::isfinite(*number));
        require(*number != std::trunc(*number) || std::fabs(*number) >= 9.2e18);
    }
}

void checkValue(const StatusValue& value) {
    if (const auto* number = std::get_if<double>(&value)) {
        checkScalar(*number);
    } else if (const auto* list = std::get_if<StatusList>(&value)) {
        for (const auto& scalar : *list) {
            checkScalar(scalar);
        }
    } else if (const auto* object = std::get_if<StatusObject>(&value)) {
        for (const auto& [name, scalar] : *object) {
            checkScalar(scalar);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::textOf(data, size);
    const auto decoded = avalonEncoder(text);
    if (decoded.error) {
        require(decoded.table.empty());
        require(!decoded.error->empty());
        return 0;
    }
    for (const auto& [name, value] : decoded.table) {
        checkValue(value);
    }
    const auto again = avalonEncoder(text);
    require(!again.error && again.table == decoded.table);
    return 0;
}
