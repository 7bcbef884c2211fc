#pragma once

// What every fuzz target (tests/fuzz) shares: the input as text, and checks that end the run (a
// crash that libFuzzer records with its input) when an invariant does not hold.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/error.h"

namespace fuzz {

inline void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

// A decoder's answer: a value, or an error that says something.
template <class T>
void check(const common::Result<T>& result) {
    require(result.has_value() || !result.error().message.empty());
}

inline std::string_view textOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzz
