#pragma once

// Member readers shared by the Braiins OS REST decoders (braiins_rest_decoders.cpp,
// braiins_rest_readings.cpp): a member reads as a number only when it is a JSON number, as a
// text only when it is a JSON string.

#include <optional>
#include <string>
#include <string_view>

#include "device/cgminer/braiins/braiins_decoders.h"
#include "device/cgminer/braiins/braiins_rest_decoders.h"
#include "device/cgminer/reply_values.h"

namespace cgminer::braiins::rest_values {

using cgminer::memberAt;

inline std::optional<double> numberAt(const Json& data,
                                      std::initializer_list<std::string_view> path) {
    const Json* found = memberAt(data, path);
    if (found == nullptr || !found->is_number()) {
        return std::nullopt;
    }
    return found->get<double>();
}

inline double numberOrZero(const Json& data, std::initializer_list<std::string_view> path) {
    return numberAt(data, path).value_or(0);
}

inline std::optional<std::string> textAt(const Json& data,
                                         std::initializer_list<std::string_view> path) {
    const Json* found = memberAt(data, path);
    if (found == nullptr || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

inline const Json* listAt(const Json& data, std::string_view key) {
    const Json* found = memberAt(data, {key});
    return found != nullptr && found->is_array() ? found : nullptr;
}

inline common::Error notFound(std::string_view member) {
    return common::Error{std::string(member) + " not found"};
}

}  // namespace cgminer::braiins::rest_values
