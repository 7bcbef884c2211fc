#pragma once

#include <expected>
#include <string>
#include <utility>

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

}  // namespace common
