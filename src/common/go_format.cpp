#include "common/go_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace common {
namespace {

std::string pad(std::string text, int width, bool left, bool zero) {
    if (width <= 0 || static_cast<int>(text.size()) >= width) {
        return text;
    }
    const auto fill = static_cast<std::size_t>(width) - text.size();
    if (left) {
        return text + std::string(fill, ' ');
    }
    if (zero) {
        const bool sign = !text.empty() && (text[0] == '-' || text[0] == '+');
        return text.insert(sign ? 1 : 0, std::string(fill, '0'));
    }
    return std::string(fill, ' ') + text;
}

std::string fixedFloat(double value, int precision) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "+Inf" : "-Inf";
    }
    char buffer[512];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                   precision < 0 ? 6 : precision);
    return ec == std::errc{} ? std::string(buffer, end) : std::string("NaN");
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02x", c);
                    out += hex;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string fraction(std::uint64_t value, int digits, std::string& integer) {
    // Splits value / 10^digits into the integer part and a trimmed fraction (".5", "").
    std::string frac;
    bool significant = false;
    for (int i = 0; i < digits; ++i) {
        const auto digit = value % 10;
        significant = significant || digit != 0;
        if (significant) {
            frac.insert(frac.begin(), static_cast<char>('0' + digit));
        }
        value /= 10;
    }
    integer = std::to_string(value);
    return frac.empty() ? frac : "." + frac;
}

}  // namespace

std::string formatGoFloat(double value, bool single) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "+Inf" : "-Inf";
    }
    char buffer[64];
    auto result = single ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value),
                                         std::chars_format::scientific)
                         : std::to_chars(buffer, buffer + sizeof buffer, value,
                                         std::chars_format::scientific);
    std::string scientific(buffer, result.ptr);
    const auto e = scientific.find('e');
    const int exponent = std::stoi(scientific.substr(e + 1));
    if (exponent < -4 || exponent >= 6) {
        return scientific;  // already d.ddde+XX with at least two exponent digits
    }
    std::string sign;
    std::string mantissa = scientific.substr(0, e);
    if (mantissa[0] == '-') {
        sign = "-";
        mantissa.erase(0, 1);
    }
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') {
            digits += c;
        }
    }
    const int point = exponent + 1;  // digits before the decimal point
    std::string out;
    if (point <= 0) {
        out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (point >= static_cast<int>(digits.size())) {
        out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        out = digits.substr(0, static_cast<std::size_t>(point)) + "." +
              digits.substr(static_cast<std::size_t>(point));
    }
    return sign + out;
}

std::string formatGoDuration(std::chrono::nanoseconds duration) {
    const auto ns = duration.count();
    if (ns == 0) {
        return "0s";
    }
    const bool negative = ns < 0;
    const auto u =
        negative ? static_cast<std::uint64_t>(-(ns + 1)) + 1 : static_cast<std::uint64_t>(ns);
    std::string out;
    std::string integer;
    if (u < 1'000'000'000ULL) {
        if (u < 1'000ULL) {
            out = std::to_string(u) + "ns";
        } else if (u < 1'000'000ULL) {
            const auto frac = fraction(u, 3, integer);
            out = integer + frac + "\u00b5s";
        } else {
            const auto frac = fraction(u, 6, integer);
            out = integer + frac + "ms";
        }
    } else {
        const auto frac = fraction(u, 9, integer);
        const auto seconds = std::stoull(integer);
        const auto hours = seconds / 3600;
        const auto minutes = (seconds / 60) % 60;
        const auto secs = seconds % 60;
        if (hours > 0) {
            out = std::to_string(hours) + "h" + std::to_string(minutes) + "m";
        } else if (minutes > 0) {
            out = std::to_string(minutes) + "m";
        }
        out += std::to_string(secs) + frac + "s";
    }
    return negative ? "-" + out : out;
}

std::string Operand::typeName() const {
    switch (kind_) {
        case Kind::Text:
            return "string";
        case Kind::Signed:
            return "int";
        case Kind::Unsigned:
            return "uint";
        case Kind::Float:
            return single_ ? "float32" : "float64";
        case Kind::Bool:
            return "bool";
        case Kind::Error:
            return "*errors.errorString";
        case Kind::List:
            return "[]interface {}";
        case Kind::Duration:
            return "time.Duration";
        case Kind::Null:
            return "<nil>";
    }
    return "?";
}

std::string Operand::natural() const {
    return withVerb('v', -1);
}

std::string Operand::withVerb(char verb, int precision) const {
    auto bad = [&] { return std::string("%!") + verb + "(" + typeName() + "=" + natural() + ")"; };
    switch (kind_) {
        case Kind::Null:
            return verb == 'v' || verb == 's' ? "<nil>" : std::string("%!") + verb + "(<nil>)";
        case Kind::Text:
        case Kind::Error:
            switch (verb) {
                case 'v':
                case 's':
                    return precision >= 0 && static_cast<std::size_t>(precision) < text_.size()
                               ? text_.substr(0, static_cast<std::size_t>(precision))
                               : text_;
                case 'q':
                    return common::quoted(text_);
                case 'x': {
                    std::string out;
                    char hex[3];
                    for (unsigned char c : text_) {
                        std::snprintf(hex, sizeof hex, "%02x", c);
                        out += hex;
                    }
                    return out;
                }
                default:
                    return bad();
            }
        case Kind::Bool:
            if (verb == 'v' || verb == 't') {
                return unsigned_ ? "true" : "false";
            }
            return bad();
        case Kind::Signed:
        case Kind::Unsigned: {
            const bool negative = kind_ == Kind::Signed && signed_ < 0;
            const std::uint64_t magnitude =
                kind_ == Kind::Signed ? (negative ? static_cast<std::uint64_t>(-(signed_ + 1)) + 1
                                                  : static_cast<std::uint64_t>(signed_))
                                      : unsigned_;
            char buffer[32];
            switch (verb) {
                case 'v':
                case 'd': {
                    auto end = std::to_chars(buffer, buffer + sizeof buffer, magnitude).ptr;
                    return (negative ? "-" : "") + std::string(buffer, end);
                }
                case 'x':
                case 'X': {
                    auto end = std::to_chars(buffer, buffer + sizeof buffer, magnitude, 16).ptr;
                    std::string out(buffer, end);
                    if (verb == 'X') {
                        for (auto& c : out) {
                            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                        }
                    }
                    return (negative ? "-" : "") + out;
                }
                default:
                    return bad();
            }
        }
        case Kind::Float:
            switch (verb) {
                case 'v':
                case 'g':
                    return formatGoFloat(float_, single_);
                case 'f':
                case 'F':
                    return fixedFloat(
                        single_ ? static_cast<double>(static_cast<float>(float_)) : float_,
                        precision);
                default:
                    return bad();
            }
        case Kind::Duration:
            if (verb == 'v' || verb == 's') {
                return formatGoDuration(std::chrono::nanoseconds(signed_));
            }
            if (verb == 'd') {
                return std::to_string(signed_);
            }
            return bad();
        case Kind::List: {
            std::string out = "[";
            for (std::size_t i = 0; i < list_.size(); ++i) {
                if (i > 0) {
                    out += ' ';
                }
                out += list_[i].withVerb(verb, precision);
            }
            return out + "]";
        }
    }
    return bad();
}

std::string sprintOperands(std::span<const Operand> operands) {
    std::string out;
    for (std::size_t i = 0; i < operands.size(); ++i) {
        if (i > 0 && operands[i].kind() != Operand::Kind::Text &&
            operands[i - 1].kind() != Operand::Kind::Text) {
            out += ' ';
        }
        out += operands[i].natural();
    }
    return out;
}

std::string sprintlnOperands(std::span<const Operand> operands) {
    std::string out;
    for (std::size_t i = 0; i < operands.size(); ++i) {
        if (i > 0) {
            out += ' ';
        }
        out += operands[i].natural();
    }
    return out;
}

std::string sprintfOperands(std::string_view format, std::span<const Operand> operands) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c != '%') {
            out += c;
            continue;
        }
        ++i;
        bool left = false;
        bool zero = false;
        bool plus = false;
        for (; i < format.size(); ++i) {
            if (format[i] == '-') {
                left = true;
            } else if (format[i] == '0') {
                zero = true;
            } else if (format[i] == '+') {
                plus = true;
            } else if (format[i] != ' ' && format[i] != '#') {
                break;
            }
        }
        int width = 0;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
            width = width * 10 + (format[i++] - '0');
        }
        int precision = -1;
        if (i < format.size() && format[i] == '.') {
            ++i;
            precision = 0;
            while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
                precision = precision * 10 + (format[i++] - '0');
            }
        }
        if (i >= format.size()) {
            out += "%!(NOVERB)";
            break;
        }
        const char verb = format[i];
        if (verb == '%') {
            out += '%';
            continue;
        }
        if (next >= operands.size()) {
            out += std::string("%!") + verb + "(MISSING)";
            continue;
        }
        std::string text = operands[next++].withVerb(verb, precision);
        if (plus && !text.empty() && text[0] != '-' && text[0] != '%') {
            text.insert(text.begin(), '+');
        }
        out += pad(std::move(text), width, left, zero && !left);
    }
    if (next < operands.size()) {
        out += "%!(EXTRA ";
        for (std::size_t k = next; k < operands.size(); ++k) {
            if (k > next) {
                out += ", ";
            }
            out += operands[k].withVerb('v', -1);
        }
        out += ")";
    }
    return out;
}

}  // namespace common
