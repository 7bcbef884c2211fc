#pragma once

// The agent's line template prepared once, so that a line is written straight into a buffer
// instead of through a chain of replacements, each a new string.
//
// The general replacement (Formatter::Format) replaces placeholders one after another, each at
// its first occurrence in the text so far, so a placeholder inside the message or another value
// can take a later replacement. A prepared template gives the same bytes only where that can
// not happen: no '%' in any value of the line, none left in the template once its own
// placeholders are replaced, and between any two of those placeholders a character that no
// placeholder name has (so no value can complete a name with the text around it). `write`
// declines any other line, and the caller falls back to the general replacement.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "logger/formatter.h"

namespace logger {

using FieldValue = std::variant<std::string, bool, std::int64_t>;

// The parts of one line, each in its final text.
struct LineParts {
    Level level = Level::Info;
    std::string_view fileAndLine;  // "cycles.cpp:42"
    std::string_view time;
    std::string_view message;  // masked and escaped
    std::string_view method;   // "cmd::Cycles::runOnce"
};

class LineTemplate {
  public:
    // Empty when the template's placeholders can meet the values in ways only the general
    // replacement reproduces; every line then goes that way.
    static std::optional<LineTemplate> prepare(const Formatter& formatter,
                                               const std::map<std::string, FieldValue>& fields);

    // Appends the line to `out`; false, with nothing appended, when a part holds a '%'.
    bool write(std::string& out, const LineParts& parts) const;

  private:
    enum class Slot : std::uint8_t { FileAndLine, Time, Message, Level, Method, Text };
    struct Piece {
        Slot slot = Slot::Text;
        std::string text;  // for Slot::Text
    };
    std::vector<Piece> pieces_;
};

// The text of a field's value as the line shows it.
std::string fieldText(const FieldValue& value);

}  // namespace logger
