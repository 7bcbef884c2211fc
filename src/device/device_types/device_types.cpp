#include "device/device_types/device_types.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace device_types {
namespace {

bool isKept(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+';
}

// Decodes UTF-8; every byte that does not start a well-formed sequence stands for one U+FFFD.
std::vector<char32_t> codePoints(std::string_view text) {
    constexpr char32_t kReplacement = 0xFFFD;
    std::vector<char32_t> points;
    points.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        std::size_t length = lead < 0x80                   ? 1
                             : lead >= 0xC2 && lead < 0xE0 ? 2
                             : lead >= 0xE0 && lead < 0xF0 ? 3
                             : lead >= 0xF0 && lead < 0xF5 ? 4
                                                           : 0;
        char32_t point = length == 1   ? lead
                         : length == 2 ? lead & 0x1F
                         : length == 3 ? lead & 0x0F
                                       : lead & 0x07;
        bool wellFormed = length != 0 && at + length <= text.size();
        for (std::size_t i = 1; wellFormed && i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            wellFormed = (next & 0xC0) == 0x80;
            point = (point << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not code points.
        if (wellFormed &&
            ((length == 3 && (point < 0x800 || (point >= 0xD800 && point < 0xE000))) ||
             (length == 4 && (point < 0x10000 || point > 0x10FFFF)))) {
            wellFormed = false;
        }
        points.push_back(wellFormed ? point : kReplacement);
        at += wellFormed ? length : 1;
    }
    return points;
}

}  // namespace

std::string normalizeText(std::string_view text) {
    std::string normalized;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (isKept(byte)) {
            normalized += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
        }
    }
    return normalized;
}

std::size_t levenshteinDistance(std::string_view a, std::string_view b) {
    auto longer = codePoints(a);
    auto shorter = codePoints(b);
    if (shorter.size() > longer.size()) {
        std::swap(longer, shorter);
    }
    // Two rows of the table, each as long as the shorter text plus one.
    std::vector<std::size_t> previous(shorter.size() + 1);
    std::vector<std::size_t> current(shorter.size() + 1);
    for (std::size_t j = 0; j <= shorter.size(); ++j) {
        previous[j] = j;
    }
    for (std::size_t i = 1; i <= longer.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= shorter.size(); ++j) {
            const std::size_t substitution = longer[i - 1] == shorter[j - 1] ? 0 : 1;
            current[j] =
                std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + substitution});
        }
        std::swap(previous, current);
    }
    return previous[shorter.size()];
}

}  // namespace device_types
