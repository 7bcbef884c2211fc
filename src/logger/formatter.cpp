#include "logger/formatter.h"

#include <ctime>
#include <string>

#include "logger/line_safety.h"

namespace logger {
namespace {

// Only the first occurrence is replaced, and a missing placeholder leaves the text as it is. With
// the default template, a message holding "%method%" takes the function name, because it stands
// before the template's own.
void replaceFirst(std::string& text, std::string_view placeholder, std::string_view value) {
    const auto at = text.find(placeholder);
    if (at != std::string::npos) {
        text.replace(at, placeholder.size(), value);
    }
}

}  // namespace

std::string localTimeText(std::chrono::system_clock::time_point time, const std::string& layout) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char buffer[128];
    if (!layout.empty()) {
        // strftime returns 0 when the result does not fit the buffer, so an overlong layout gives
        // an empty text.
        const auto n = std::strftime(buffer, sizeof buffer, layout.c_str(), &local);
        return std::string(buffer, n);
    }
    // RFC 3339 with the zone offset, e.g. 2026-12-15T05:28:52+01:00.
    auto n = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
    std::string out(buffer, n);
    // Seconds east of UTC, daylight saving included.
    const long offset = local.tm_gmtoff;
    if (offset == 0) {
        return out + "Z";
    }
    const long magnitude = offset < 0 ? -offset : offset;
    // The sign is written apart so that both divisions work on a positive number: -12600 gives
    // '-', 12600 / 3600 = 3 and 210 % 60 = 30, hence "-03:30".
    std::snprintf(buffer, sizeof buffer, "%c%02ld:%02ld", offset < 0 ? '-' : '+', magnitude / 3600,
                  (magnitude / 60) % 60);
    return out + buffer;
}

namespace {

bool isIdentifierChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Parentheses are left out on purpose: the one after "operator<<" opens the parameter list and has
// to end the symbol run.
bool isOperatorSymbol(char c) {
    return std::string_view("<>=!+-*/%&|^~[],").find(c) != std::string_view::npos;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

}  // namespace

std::string_view levelName(Level level) {
    switch (level) {
        case Level::Panic:
            return "panic";
        case Level::Fatal:
            return "fatal";
        case Level::Error:
            return "error";
        case Level::Warning:
            return "warning";
        case Level::Info:
            return "info";
        case Level::Debug:
            return "debug";
        case Level::Trace:
            return "trace";
    }
    // Reached only by a value outside the enumerators, such as one cast from a number.
    return "unknown";
}

// Blanks and parentheses count only at depth 0: "void a::B<int (char)>::run(int)" sets `start`
// after "void", ignores the "int (char)" inside the angle brackets, and gives "a::B<int
// (char)>::run".
std::string qualifiedFunctionName(std::string_view signature) {
    // The function's own parameter list is the first "(" outside template arguments; operator
    // names ("operator()", "operator<<") are stepped over so their symbols count for nothing.
    int depth = 0;
    std::size_t open = std::string_view::npos;
    std::size_t start = 0;  // just after the last blank outside template arguments (return type)
    for (std::size_t i = 0; i < signature.size() && open == std::string_view::npos; ++i) {
        // The character before is checked so that a name merely ending in "operator", such as
        // "myoperator", is not taken for one.
        if (signature.substr(i).starts_with("operator") &&
            (i == 0 || !isIdentifierChar(signature[i - 1]))) {
            i += std::string_view("operator").size();
            if (signature.substr(i).starts_with("()")) {
                // Moves onto the ")"; the loop's own step then lands on the parameter list.
                ++i;
            } else {
                while (i < signature.size() && isOperatorSymbol(signature[i])) {
                    ++i;
                }
                // Back onto the last symbol, because the loop's step would otherwise skip the "("
                // that follows.
                --i;
            }
            continue;
        }
        switch (signature[i]) {
            case '<':
                ++depth;
                break;
            case '>':
                // Held at 0 so that an unpaired '>' cannot push the depth negative and hide the
                // parameter list.
                depth = depth > 0 ? depth - 1 : 0;
                break;
            case ' ':
                if (depth == 0) {
                    start = i + 1;
                }
                break;
            case '(':
                if (depth == 0) {
                    open = i;
                }
                break;
            default:
                break;
        }
    }
    // Without a parameter list the name runs to the end of the signature.
    const auto end = open == std::string_view::npos ? signature.size() : open;
    return std::string(signature.substr(start, end - start));
}

std::string Formatter::Format(const Entry& entry) const {
    std::string line =
        LogFormat.empty() ? std::string("[%lvl%]: %time% - %msg% - [%f%] - (%method%)") : LogFormat;
    const auto slash = entry.file.rfind('/');
    const std::string file = slash == std::string::npos ? entry.file : entry.file.substr(slash + 1);
    replaceFirst(line, "%f%", file + ":" + std::to_string(entry.line));
    replaceFirst(line, "%time%", localTimeText(entry.time, TimestampFormat));
    // Only the message carries text from outside; the template and the fields are the agent's.
    auto message = escapeInLine(maskSecrets(entry.message));
    // Bounding comes last. Masking needs the raw bytes a secret was registered with, and a cut
    // made earlier could leave half a secret that no longer matches. The limit also has to count
    // the escapes, which lengthen the text.
    boundMessage(message);
    replaceFirst(line, "%msg%", message);
    replaceFirst(line, "%lvl%", upper(levelName(entry.level)));
    replaceFirst(line, "%method%", qualifiedFunctionName(entry.function));
    for (const auto& [key, value] : entry.fields) {
        const std::string placeholder = "%" + key + "%";
        if (const auto* text = std::get_if<std::string>(&value)) {
            replaceFirst(line, placeholder, *text);
        } else if (const auto* flag = std::get_if<bool>(&value)) {
            replaceFirst(line, placeholder, *flag ? "true" : "false");
        } else {
            // The two other alternatives are ruled out above, so this get cannot throw for a
            // variant that holds a value.
            replaceFirst(line, placeholder, std::to_string(std::get<std::int64_t>(value)));
        }
    }
    return line;
}

}  // namespace logger
