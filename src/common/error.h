#pragma once

#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace common {

// An error is a plain English text. Texts are part of the system's interfaces (logs, replies to
// the cloud), so they are built exactly and compared exactly.
struct Error {
    std::string message;

    bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error{std::move(message)});
}

inline Status ok() {
    return {};
}

// A remark an operation hands back for its caller to log instead of logging it itself (a
// decoder that read a missing member as zero, or left an entry out): its text and the level it
// is logged at.
struct Warning {
    enum class Level { trace, debug, warning, error };

    std::string message;
    Level level = Level::warning;

    bool operator==(const Warning&) const = default;
};
using Warnings = std::vector<Warning>;

}  // namespace common
