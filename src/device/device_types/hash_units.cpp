#include "device/device_types/hash_units.h"

#include <array>
#include <cctype>
#include <string>

namespace device_types {
namespace {

constexpr HashUnit kSha256{"sha256", 1e9, "TH/s", 1e12};
constexpr HashUnit kScryptSmall{"scrypt", 1e6, "MH/s", 1e6};  // the L3 generation, ~500 MH/s
constexpr HashUnit kScrypt{"scrypt", 1e6, "GH/s", 1e9};       // L7, L9: several GH/s
constexpr HashUnit kHeavyHash{"kheavyhash", 1e9, "TH/s", 1e12};
constexpr HashUnit kUnknown{"", 1e9, "GH/s", 1e9};

// Lower-case letters and digits only, without the maker's name in front: "Antminer L3+" ->
// "l3", "avalon_1066" -> "1066", "WhatsMiner M50S++" -> "m50s".
struct Normalized {
    std::string text;
    bool avalon = false;
};

Normalized normalized(std::string_view model) {
    std::string text;
    for (const char c : model) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    Normalized result;
    constexpr std::array<std::string_view, 7> makers = {
        "antminer", "bitmain", "avalonminer", "avalon", "canaan", "whatsminer", "microbt"};
    for (bool again = true; again;) {
        again = false;
        for (const auto maker : makers) {
            if (text.starts_with(maker)) {
                result.avalon = result.avalon || maker.starts_with("avalon") || maker == "canaan";
                text.erase(0, maker.size());
                again = true;
            }
        }
    }
    result.text = std::move(text);
    return result;
}

bool seriesIs(std::string_view text, std::string_view letters) {
    return text.size() > letters.size() && text.starts_with(letters) &&
           std::isdigit(static_cast<unsigned char>(text[letters.size()]));
}

}  // namespace

const HashUnit& hashUnitOf(std::string_view model) {
    const auto name = normalized(model);
    const std::string_view text = name.text;
    if (seriesIs(text, "l")) {
        const bool l3 = text.starts_with("l3") &&
                        (text.size() == 2 || !std::isdigit(static_cast<unsigned char>(text[2])));
        return l3 ? kScryptSmall : kScrypt;
    }
    if (seriesIs(text, "ks")) {
        return kHeavyHash;
    }
    if (seriesIs(text, "s") || seriesIs(text, "t") || seriesIs(text, "m") || seriesIs(text, "r")) {
        return kSha256;
    }
    // Avalons are named by number (1066, 1566) or word (Q, Nano 3, Mini 3): all SHA-256.
    if (name.avalon && !text.empty()) {
        return kSha256;
    }
    return kUnknown;
}

const HashUnit& totalUnitOf(std::string_view algorithm) {
    if (algorithm == kSha256.algorithm) {
        return kSha256;
    }
    if (algorithm == kScrypt.algorithm) {
        return kScrypt;
    }
    if (algorithm == kHeavyHash.algorithm) {
        return kHeavyHash;
    }
    return kUnknown;
}

}  // namespace device_types
