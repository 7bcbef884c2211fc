#include "device/cgminer/luxos/luxos_parameters.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace cgminer {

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
