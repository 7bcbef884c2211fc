#pragma once

// Tests that need a part this machine may lack: node and the project's Node tools, the real
// recordings beside the repository. Off CI such a test is skipped with the reason; under CI
// (CI set and not empty) the missing part fails it, so a run never passes green without it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace test_support {

inline bool underCI() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0';
}

}  // namespace test_support

// Ends the current test, or its SetUp, when `missing` (a text naming what is missing) is not
// empty: a failure under CI, a skip elsewhere.
#define VETRA_REQUIRE_PRESENT(missing)                                                \
    do {                                                                              \
        if (const std::string vetraMissing = (missing); !vetraMissing.empty()) {      \
            if (::test_support::underCI()) {                                          \
                GTEST_FAIL() << vetraMissing << " (CI is set: a missing part fails)"; \
            }                                                                         \
            GTEST_SKIP() << vetraMissing;                                             \
        }                                                                             \
    } while (false)
