#include "device/cgminer/luxos/luxos_parameters.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace cgminer {

bool isDottedIPv4(std::string_view text) {
    int parts = 0;
    while (true) {
        const auto dot = text.find('.');
        const auto part = text.substr(0, dot);
        if (part.empty() || part.size() > 3 ||
            !std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; })) {
            return false;
        }
        int value = 0;
        std::from_chars(part.data(), part.data() + part.size(), value);
        if (value > 255) {
            return false;
        }
        ++parts;
        if (dot == std::string_view::npos) {
            return parts == 4;
        }
        text.remove_prefix(dot + 1);
    }
}

bool isParameterField(std::string_view text) {
    return text.find(',') == std::string_view::npos;
}

std::string shortestDecimal(double value) {
    std::array<char, 512> digits{};
    const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value,
                                         std::chars_format::fixed);
    if (ec != std::errc{}) {
        return "0";
    }
    return std::string(digits.data(), end);
}

}  // namespace cgminer
