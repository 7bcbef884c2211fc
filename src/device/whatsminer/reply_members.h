#pragma once

// Members of a miner's reply read by type: a text only when it is a JSON string, a number only
// when it is a JSON number; the firmware writes some numbers as texts ("fan_speed": "6000"),
// which `numberOrText` accepts. Conversions clamp to the target's range, so a wild reading never
// overflows a record's field.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace whatsminer::members {

using Json = nlohmann::json;

inline const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

inline std::optional<std::string> text(const Json& object, std::string_view key) {
    const auto* value = member(object, key);
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

inline std::optional<double> number(const Json& object, std::string_view key) {
    const auto* value = member(object, key);
    if (value == nullptr || !value->is_number()) {
        return std::nullopt;
    }
    return value->get<double>();
}

inline std::optional<double> parseNumber(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\'')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\'')) {
        text.remove_suffix(1);
    }
    double value = 0;
    const auto* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || at != end || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// A number, or a text that reads as one.
inline std::optional<double> numberOrText(const Json& object, std::string_view key) {
    if (auto value = number(object, key)) {
        return value;
    }
    if (auto written = text(object, key)) {
        return parseNumber(*written);
    }
    return std::nullopt;
}

template <class Int>
Int clampedInteger(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    constexpr auto low = static_cast<double>(std::numeric_limits<Int>::min());
    constexpr auto high = static_cast<double>(std::numeric_limits<Int>::max());
    if (value <= low) {
        return std::numeric_limits<Int>::min();
    }
    if (value >= high) {
        return std::numeric_limits<Int>::max();
    }
    return static_cast<Int>(value);
}

// A reading as a 32-bit float's value, finite.
inline double clampedFloat(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    constexpr auto high = static_cast<double>(std::numeric_limits<float>::max());
    return value > high ? high : (value < -high ? -high : value);
}

// "%f": six decimals, no exponent.
inline std::string formatF(double value) {
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%f", value);
    return buffer;
}

}  // namespace whatsminer::members
