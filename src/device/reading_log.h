#pragma once

// The log of one device's readings across its collections. A reading that fails the way it
// failed at the previous collection is counted, not written again: a firmware that does not
// offer a reading would otherwise write the same line every few seconds for ever. What is
// written: the first failure with its text; when the failure changes, how often the previous one
// repeated and then the new one; when the reading works again, that it recovered and after how
// many failures.
//
// Thread safety: one collection at a time per device (the device's own rule); the lock only
// guards against a reader of `repeating`.

#include <cstdint>
#include <map>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>

#include "common/error.h"

namespace device {

class ReadingLog {
  public:
    // The reading named `what` (the step's fixed text, e.g. "FirmwareVersion error") of device
    // `id` failed with `error`.
    void failed(std::string_view what, std::int64_t id, const common::Error& error,
                std::source_location where = std::source_location::current());
    // The reading gave a value.
    void succeeded(std::string_view what, std::int64_t id,
                   std::source_location where = std::source_location::current());

    // Failures counted and not written since the reading last changed, for tests and metrics.
    std::int64_t repeating(std::string_view what) const;

  private:
    struct Failing {
        std::string text;
        std::int64_t failures = 1;  // in a row, the written one included
    };
    mutable std::mutex mu_;
    std::map<std::string, Failing, std::less<>> failing_;
};

}  // namespace device
