#pragma once

// The three text forms used by the log and by the standard-output diagnostics:
//   Sprint:   operands joined, a blank only between two operands of which neither is a text;
//   Sprintln: operands joined by single blanks (no line feed is appended);
//   Sprintf:  printf-style placeholders: %s text, %d decimal integer, %v natural form of any
//             value, %t "true"/"false", %f six decimals, %q quoted text, %x hexadecimal.
// Natural forms: an error's message, numbers in decimal (floats in shortest form), a list as its
// elements in square brackets separated by blanks, durations as 1h2m3.5s, null as <nil>.

#include <chrono>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace common {

class Operand {
  public:
    enum class Kind { Text, Signed, Unsigned, Float, Bool, Error, List, Duration, Null };

    Operand(std::string_view text) : kind_(Kind::Text), text_(text) {}
    Operand(const std::string& text) : kind_(Kind::Text), text_(text) {}
    Operand(const char* text) : kind_(Kind::Text), text_(text) {}
    Operand(bool value) : kind_(Kind::Bool), unsigned_(value ? 1 : 0) {}
    Operand(std::nullptr_t) : kind_(Kind::Null) {}
    Operand(const Error& error) : kind_(Kind::Error), text_(error.message) {}
    template <std::signed_integral T>
    Operand(T value) : kind_(Kind::Signed), signed_(value) {}
    template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>) Operand(T value) : kind_(Kind::Unsigned), unsigned_(value) {}
    Operand(double value) : kind_(Kind::Float), float_(value) {}
    Operand(float value) : kind_(Kind::Float), float_(value), single_(true) {}
    template <class Rep, class Period>
    Operand(std::chrono::duration<Rep, Period> value)
        : kind_(Kind::Duration),
          signed_(std::chrono::duration_cast<std::chrono::nanoseconds>(value).count()) {}
    template <class T>
    Operand(const std::vector<T>& values) : kind_(Kind::List) {
        list_.reserve(values.size());
        for (const auto& value : values) {
            list_.emplace_back(value);
        }
    }

    Kind kind() const { return kind_; }
    std::string natural() const;
    // Formats with one verb ('v', 's', 'd', ...) honouring precision (-1 = none).
    std::string withVerb(char verb, int precision) const;

  private:
    std::string typeName() const;

    Kind kind_;
    std::string text_;
    std::int64_t signed_ = 0;
    std::uint64_t unsigned_ = 0;
    double float_ = 0;
    bool single_ = false;
    std::vector<Operand> list_;
};

std::string sprintOperands(std::span<const Operand> operands);
std::string sprintlnOperands(std::span<const Operand> operands);
std::string sprintfOperands(std::string_view format, std::span<const Operand> operands);

template <class... Args>
std::string Sprint(const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        return {};
    } else {
        const Operand operands[] = {Operand(args)...};
        return sprintOperands(operands);
    }
}

template <class... Args>
std::string Sprintln(const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        return {};
    } else {
        const Operand operands[] = {Operand(args)...};
        return sprintlnOperands(operands);
    }
}

template <class... Args>
std::string Sprintf(std::string_view format, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        return sprintfOperands(format, {});
    } else {
        const Operand operands[] = {Operand(args)...};
        return sprintfOperands(format, operands);
    }
}

// Duration text as 1h2m3.5s, 300ms, 0s.
std::string formatGoDuration(std::chrono::nanoseconds duration);
// Shortest float text with %v rules: exponent form below 1e-4 and from 1e6 upwards (1e+06).
std::string formatGoFloat(double value, bool single);

}  // namespace common
