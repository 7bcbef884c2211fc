#pragma once

// Members of a VNish answer by type: an object or a list member, or nothing when the member is
// missing or of another type (texts and numbers: reply_values.h).

#include <string_view>

#include "device/cgminer/vnish/vnish_decoders.h"

namespace cgminer::vnish {

inline const Json* objectMember(const Json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(key);
    return found != object.end() && found->is_object() ? &*found : nullptr;
}

inline const Json* listMember(const Json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(key);
    return found != object.end() && found->is_array() ? &*found : nullptr;
}

inline const Json* boolMember(const Json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(key);
    return found != object.end() && found->is_boolean() ? &*found : nullptr;
}

// The "miner" object of the summary page, which holds every summary reading.
inline common::Result<const Json*> minerOf(const Json& summary) {
    if (const Json* miner = objectMember(summary, "miner")) {
        return miner;
    }
    return common::fail("miner info not found");
}

}  // namespace cgminer::vnish
