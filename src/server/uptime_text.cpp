#include "server/uptime_text.h"

#include <charconv>

namespace server {

std::optional<std::int64_t> uptimeSeconds(std::string_view text) {
    std::int64_t total = 0;
    bool any = false;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        std::int64_t value = 0;
        const auto [end, error] =
            std::from_chars(text.data() + at, text.data() + text.size(), value);
        if (error != std::errc() || end == text.data() + text.size()) {
            return std::nullopt;
        }
        at = static_cast<std::size_t>(end - text.data());
        std::int64_t unit = 0;
        switch (text[at]) {
            case 'w':
                unit = 7 * 86400;
                break;
            case 'd':
                unit = 86400;
                break;
            case 'h':
                unit = 3600;
                break;
            case 'm':
                unit = 60;
                break;
            case 's':
                unit = 1;
                break;
            default:
                return std::nullopt;
        }
        ++at;
        total += value * unit;
        any = true;
    }
    if (!any) {
        return std::nullopt;
    }
    return total;
}

}  // namespace server
