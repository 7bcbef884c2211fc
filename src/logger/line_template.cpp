#include "logger/line_template.h"

#include <algorithm>
#include <array>

namespace logger {
namespace {

// Stand-ins for the placeholders while the template is prepared: bytes no template of the
// agent holds, and no placeholder name either.
constexpr char kMarkOpen = '\x01';
constexpr char kMarkClose = '\x02';

// The letter carries the index: 0 to 4 give 'A' to 'E' for the line's own placeholders, and the
// first field gets 'F'.
std::string mark(std::size_t index) {
    return std::string{kMarkOpen, static_cast<char>('A' + index), kMarkClose};
}

// The general replacement's step, with a stand-in for the value.
void markFirstOccurrence(std::string& text, std::string_view placeholder, std::string_view mark) {
    // A repeated placeholder keeps its second copy, whose '%' later makes prepare decline the
    // template.
    const auto at = text.find(placeholder);
    if (at != std::string::npos) {
        text.replace(at, placeholder.size(), mark);
    }
}

std::string_view upperLevelName(Level level) {
    // Indexed by the enumerator's value, so the names must follow the order of Level.
    static constexpr std::array<std::string_view, 7> kNames{"PANIC", "FATAL", "ERROR", "WARNING",
                                                            "INFO",  "DEBUG", "TRACE"};
    const auto index = static_cast<std::size_t>(level);
    return index < kNames.size() ? kNames[index] : "UNKNOWN";
}

}  // namespace

std::string fieldText(const FieldValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        return *text;
    }
    if (const auto* flag = std::get_if<bool>(&value)) {
        return *flag ? "true" : "false";
    }
    return std::to_string(std::get<std::int64_t>(value));
}

std::optional<LineTemplate> LineTemplate::prepare(const Formatter& formatter,
                                                  const std::map<std::string, FieldValue>& fields) {
    std::string text = formatter.LogFormat.empty()
                           ? std::string("[%lvl%]: %time% - %msg% - [%f%] - (%method%)")
                           : formatter.LogFormat;
    // Mark bytes already in the template could not be told from the marks set below.
    if (text.find_first_of(std::string{kMarkOpen, kMarkClose}) != std::string::npos) {
        return std::nullopt;
    }
    // The placeholders in the order the general replacement takes them: the line's own five,
    // then one per field (whose value is fixed text).
    std::vector<std::string> names{"f", "time", "msg", "lvl", "method"};
    // The value at i belongs to the name at i + 5.
    std::vector<std::string> values;
    for (const auto& [key, value] : fields) {
        names.push_back(key);
        values.push_back(fieldText(value));
        // A '%' in a field's value could form a placeholder for a later replacement, and a mark
        // byte would be mistaken for a mark.
        if (values.back().find('%') != std::string::npos ||
            values.back().find_first_of(std::string{kMarkOpen, kMarkClose}) != std::string::npos) {
            return std::nullopt;
        }
    }
    std::string nameCharacters;
    for (std::size_t i = 0; i < names.size(); ++i) {
        nameCharacters += names[i];
        markFirstOccurrence(text, "%" + names[i] + "%", mark(i));
    }
    // A '%' still here is a literal percent, an unknown name or a repeated placeholder, and values
    // inserted around it could complete a name.
    if (text.find('%') != std::string::npos ||
        nameCharacters.find_first_of(std::string{kMarkOpen, kMarkClose}) != std::string::npos) {
        return std::nullopt;
    }

    LineTemplate prepared;
    bool afterPlaceholder = false;
    for (std::size_t at = 0; at < text.size();) {
        // Without a further mark `open` is npos; the length below is then huge, and substr clamps
        // it to the rest of the text.
        const auto open = text.find(kMarkOpen, at);
        const auto literal = std::string_view(text).substr(at, open - at);
        // A value between two placeholders must not be able to spell a name with its
        // neighbours: the text between them needs a character no name has.
        if (open != std::string::npos && afterPlaceholder &&
            literal.find_first_not_of(nameCharacters) == std::string_view::npos) {
            // "%time%%msg%" ends here because the text between is empty, while the " - " in
            // "%time% - %msg%" passes as long as no field name contains a blank or a dash.
            return std::nullopt;
        }
        if (!literal.empty()) {
            prepared.pieces_.push_back({Slot::Text, std::string(literal)});
        }
        if (open == std::string::npos) {
            break;
        }
        const auto index = static_cast<std::size_t>(text[open + 1] - 'A');
        // The first five indexes are cast straight to Slot, so its enumerators must keep the order
        // of `names`. Higher ones are fields, whose value is known now and becomes fixed text.
        if (index < 5) {
            prepared.pieces_.push_back({static_cast<Slot>(index), {}});
        } else {
            prepared.pieces_.push_back({Slot::Text, values[index - 5]});
        }
        afterPlaceholder = true;
        // Past the opening byte, the letter and the closing byte.
        at = open + 3;
    }
    // Neighbouring pieces of fixed text are one piece.
    std::vector<Piece> merged;
    for (auto& piece : prepared.pieces_) {
        if (piece.slot == Slot::Text && !merged.empty() && merged.back().slot == Slot::Text) {
            // A field's value thus joins the text around it, and write appends all of it at once.
            merged.back().text += piece.text;
        } else {
            merged.push_back(std::move(piece));
        }
    }
    prepared.pieces_ = std::move(merged);
    return prepared;
}

bool LineTemplate::write(std::string& out, const LineParts& parts) const {
    const std::string_view level = upperLevelName(parts.level);
    // All parts are checked before the first append, so a refusal leaves `out` untouched. The
    // level is not checked, since its names hold no '%'; a method can hold one, as in
    // "T::operator%".
    for (const auto part : {parts.fileAndLine, parts.time, parts.message, parts.method}) {
        if (part.find('%') != std::string_view::npos) {
            return false;
        }
    }
    for (const auto& piece : pieces_) {
        switch (piece.slot) {
            case Slot::FileAndLine:
                out += parts.fileAndLine;
                break;
            case Slot::Time:
                out += parts.time;
                break;
            case Slot::Message:
                out += parts.message;
                break;
            case Slot::Level:
                out += level;
                break;
            case Slot::Method:
                out += parts.method;
                break;
            case Slot::Text:
                out += piece.text;
                break;
        }
    }
    return true;
}

}  // namespace logger
