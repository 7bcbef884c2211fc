#pragma once

// How a reading logs what its decoder handed back: each warning at its level, in order, from the
// reading's own call site (its file, line and function name the log line).

#include <source_location>

#include "common/error.h"

namespace cgminer {

void logWarnings(const common::Warnings& warnings,
                 std::source_location where = std::source_location::current());

}  // namespace cgminer
