#include "device/cgminer/avalon/avalon_status_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace cgminer::avalon {
namespace {

constexpr std::string_view kPadding = " \t\r\n";
constexpr std::string_view kSeparator = "] ";

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(kPadding);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(kPadding);
    return text.substr(first, last - first + 1);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Sign, then digits only.
bool isWholeNumberText(std::string_view text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (!isDigit(c)) {
            return false;
        }
    }
    return true;
}

// from_chars reads no leading "+"; a decimal reader does.
std::string_view withoutPlus(std::string_view text) {
    if (text.size() > 1 && text.front() == '+' && (isDigit(text[1]) || text[1] == '.')) {
        text.remove_prefix(1);
    }
    return text;
}

std::optional<std::int64_t> exactInteger(std::string_view text) {
    if (!isWholeNumberText(text)) {
        return std::nullopt;
    }
    const auto digits = withoutPlus(text);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc{} || end != digits.data() + digits.size()) {
        return std::nullopt;  // beyond 64 bits: read as a floating-point number
    }
    return value;
}

// A finite number read from the whole text, or nothing.
std::optional<double> finiteNumber(std::string_view text) {
    const auto digits = withoutPlus(text);
    if (digits.empty()) {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc{} || end != digits.data() + digits.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

StatusObject objectOf(std::string_view text) {
    StatusObject object;
    std::size_t from = 0;
    while (from <= text.size()) {
        const auto comma = text.find(", ", from);
        const auto item = text.substr(
            from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
        if (const auto colon = item.find(": "); colon != std::string_view::npos) {
            object.insert_or_assign(std::string(item.substr(0, colon)),
                                    statusScalar(trimmed(item.substr(colon + 2))));
        }
        if (comma == std::string_view::npos) {
            break;
        }
        from = comma + 2;
    }
    return object;
}

StatusList listOf(std::string_view text) {
    StatusList list;
    std::size_t from = 0;
    while (from < text.size()) {
        auto blank = text.find(' ', from);
        if (blank == std::string_view::npos) {
            blank = text.size();
        }
        if (blank > from) {
            list.push_back(statusScalar(text.substr(from, blank - from)));
        }
        from = blank + 1;
    }
    return list;
}

StatusValue valueOf(std::string_view text) {
    const auto inside = trimmed(text);
    if (inside.find(", ") != std::string_view::npos ||
        inside.find(": ") != std::string_view::npos) {
        return objectOf(inside);
    }
    if (inside.find(' ') == std::string_view::npos) {
        return std::visit([](auto scalar) -> StatusValue { return scalar; }, statusScalar(inside));
    }
    return listOf(inside);
}

StatusDecoding failure(std::string message) {
    return {.table = {}, .error = "status text: " + std::move(message)};
}

}  // namespace

StatusScalar statusScalar(std::string_view text) {
    if (auto whole = exactInteger(text)) {
        return *whole;
    }
    if (auto number = finiteNumber(text)) {
        // Within the 64-bit range, a whole reading is an integer (525.00 is 525).
        constexpr double kLimit = 9223372036854775808.0;  // 2^63
        if (*number == std::trunc(*number) && *number >= -kLimit && *number < kLimit) {
            return static_cast<std::int64_t>(*number);
        }
        return *number;
    }
    return std::string(text);
}

StatusDecoding avalonEncoder(std::string_view text) {
    const auto first = text.find_first_not_of(kPadding);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto body = trimmed(text);
    StatusTable table;
    std::size_t from = 0;
    while (from < body.size()) {
        const auto separator = body.find(kSeparator, from);
        const bool last = separator == std::string_view::npos;
        auto piece = body.substr(from, last ? std::string_view::npos : separator - from);
        const auto at = first + from;
        const auto open = piece.find('[');
        if (open == std::string_view::npos) {
            return failure("no \"[\" in the piece at byte " + std::to_string(at));
        }
        if (piece.ends_with(']')) {
            piece.remove_suffix(1);
        } else if (last) {
            return failure("\"[\" at byte " + std::to_string(at + open) + " is never closed");
        }
        table.insert_or_assign(std::string(piece.substr(0, open)), valueOf(piece.substr(open + 1)));
        from = last ? body.size() : separator + kSeparator.size();
    }
    return {.table = std::move(table), .error = std::nullopt};
}

}  // namespace cgminer::avalon
