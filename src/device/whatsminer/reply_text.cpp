// Reading the firmware's JSON as it really comes: the text is rewritten token by token into
// strict JSON, which the JSON library then decodes. The rewriter keeps the position after the
// last complete value, so a reply cut short is read up to there and its open lists and objects
// are closed.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

#include "common/json_bounds.h"
#include "common/utf8.h"
#include "device/whatsminer/whatsminer_decoders.h"

namespace whatsminer {
namespace {

constexpr common::JsonBounds kReplyBounds{.maxBytes = kMaxReplyBytes};

enum class Expect { Key, Colon, Value, Next };

struct Frame {
    char kind;  // '{' or '['
    Expect expect;
    bool hasMembers = false;
};

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\0' || c == '\f' || c == '\v';
}

bool isTokenChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' ||
           c == '-' || c == '.';
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned hexValue(std::string_view four) {
    unsigned value = 0;
    std::from_chars(four.data(), four.data() + 4, value, 16);
    return value;
}

// A JSON number as the grammar has it: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool isStrictNumber(std::string_view token) {
    std::size_t at = 0;
    const auto digits = [&] {
        const auto start = at;
        while (at < token.size() && token[at] >= '0' && token[at] <= '9') {
            ++at;
        }
        return at - start;
    };
    if (at < token.size() && token[at] == '-') {
        ++at;
    }
    if (at < token.size() && token[at] == '0') {
        ++at;
    } else if (digits() == 0) {
        return false;
    }
    if (at < token.size() && token[at] == '.') {
        ++at;
        if (digits() == 0) {
            return false;
        }
    }
    if (at < token.size() && (token[at] == 'e' || token[at] == 'E')) {
        ++at;
        if (at < token.size() && (token[at] == '+' || token[at] == '-')) {
            ++at;
        }
        if (digits() == 0) {
            return false;
        }
    }
    return at == token.size();
}

// A bare word in a value's place, as strict JSON: a number, a literal, null for inf and nan.
std::optional<std::string> scalarText(std::string_view token) {
    if (token == "true" || token == "false" || token == "null") {
        return std::string(token);
    }
    auto body = token;
    if (!body.empty() && body.front() == '+') {
        body.remove_prefix(1);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (error == std::errc::result_out_of_range) {
        return "null";
    }
    if (error != std::errc() || end != body.data() + body.size() || body.empty()) {
        return std::nullopt;
    }
    if (!std::isfinite(value)) {
        return "null";  // inf, nan
    }
    if (isStrictNumber(token)) {
        return std::string(token);  // as written: whole numbers stay whole
    }
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, written.ptr);
}

class Rewriter {
  public:
    explicit Rewriter(std::string_view in) : in_(in) { out_.reserve(in.size() + 16); }

    common::Result<RepairedText> run() {
        while (at_ < in_.size() && !complete_) {
            const char c = in_[at_];
            if (isBlank(c)) {
                ++at_;
                continue;
            }
            common::Status step = common::ok();
            if (c == '{' || c == '[') {
                step = open(c);
            } else if (c == '}' || c == ']') {
                step = close(c);
            } else if (c == ':') {
                colon();
            } else if (c == ',') {
                comma();
            } else if (c == '"') {
                step = string();
            } else {
                step = scalar();
            }
            if (!step) {
                return std::unexpected(step.error());
            }
            if (cutShort_) {
                break;
            }
        }
        if (!complete_) {
            return finishCutShort();
        }
        return RepairedText{std::move(out_), false};
    }

  private:
    common::Status fail(std::string what) const {
        return common::fail("failed to decode response: " + what + " at offset " +
                            std::to_string(at_));
    }

    // The place of a new value: a comma in a list, a colon that was left out in an object.
    common::Status beginValue() {
        if (stack_.empty()) {
            return common::ok();
        }
        auto& top = stack_.back();
        if (top.kind == '[') {
            if (top.hasMembers) {
                out_ += ',';
            }
            top.hasMembers = true;
            return common::ok();
        }
        if (top.expect == Expect::Colon) {
            out_ += ':';
            top.expect = Expect::Value;
        }
        if (top.expect != Expect::Value) {
            return fail("a value where a member name belongs");
        }
        return common::ok();
    }

    void valueDone() {
        if (stack_.empty()) {
            complete_ = true;
        } else if (stack_.back().kind == '{') {
            stack_.back().expect = Expect::Next;
            stack_.back().hasMembers = true;
        }
        markSafe();
    }

    void markSafe() {
        safeLength_ = out_.size();
        safeDepth_ = stack_.size();
    }

    common::Status open(char kind) {
        if (stack_.size() >= kReplyBounds.maxDepth) {
            return fail("nesting deeper than " + std::to_string(kReplyBounds.maxDepth) + " levels");
        }
        if (auto placed = beginValue(); !placed) {
            return placed;
        }
        out_ += kind;
        stack_.push_back({kind, kind == '{' ? Expect::Key : Expect::Value});
        // A nested list or object counts once a value in it is complete: one cut before that is
        // left out, not kept empty.
        if (stack_.size() == 1) {
            markSafe();
        }
        ++at_;
        return common::ok();
    }

    common::Status close(char kind) {
        const char opener = kind == '}' ? '{' : '[';
        if (stack_.empty() || stack_.back().kind != opener) {
            return fail(std::string("unexpected '") + kind + "'");
        }
        auto& top = stack_.back();
        if (top.kind == '{' && top.expect == Expect::Colon) {
            out_ += ":null";
        } else if (top.kind == '{' && top.expect == Expect::Value) {
            out_ += "null";
        }
        out_ += kind;
        stack_.pop_back();
        ++at_;
        valueDone();
        return common::ok();
    }

    // Commas are written where they belong; one in place of a member's value stands for null.
    void comma() {
        if (!stack_.empty() && stack_.back().kind == '{') {
            auto& top = stack_.back();
            if (top.expect == Expect::Colon || top.expect == Expect::Value) {
                out_ += top.expect == Expect::Colon ? ":null" : "null";
                valueDone();
            }
        }
        ++at_;
    }

    void colon() {
        if (!stack_.empty() && stack_.back().kind == '{' && stack_.back().expect == Expect::Colon) {
            out_ += ':';
            stack_.back().expect = Expect::Value;
        }
        ++at_;
    }

    // A quoted text, with raw control characters escaped, escapes the decoder refuses made
    // literal and bytes that are not UTF-8 read as U+FFFD.
    common::Status string() {
        std::string text = "\"";
        std::size_t at = at_ + 1;
        while (true) {
            if (at >= in_.size()) {
                cutShort_ = true;
                return common::ok();
            }
            const char c = in_[at];
            if (c == '"') {
                ++at;
                break;
            }
            if (c == '\\') {
                if (at + 1 >= in_.size()) {
                    cutShort_ = true;
                    return common::ok();
                }
                const char e = in_[at + 1];
                if (e == 'u') {
                    if (at + 6 > in_.size()) {
                        cutShort_ = true;
                        return common::ok();
                    }
                    at = unicodeEscape(at, text);
                    continue;
                }
                if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' ||
                    e == 'r' || e == 't') {
                    text.append(in_, at, 2);
                    at += 2;
                    continue;
                }
                text += "\\\\";
                ++at;
                continue;
            }
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20) {
                text += controlEscape(byte);
                ++at;
                continue;
            }
            const auto length = common::utf8SequenceLength(in_, at);
            if (length == 0) {
                text += "\xEF\xBF\xBD";
                ++at;
                continue;
            }
            text.append(in_, at, length);
            at += length;
        }
        text += '"';
        at_ = at;
        return placeString(text);
    }

    common::Status placeString(const std::string& text) {
        if (!stack_.empty() && stack_.back().kind == '{' &&
            (stack_.back().expect == Expect::Key || stack_.back().expect == Expect::Next)) {
            auto& top = stack_.back();
            if (top.hasMembers) {
                out_ += ',';
            }
            out_ += text;
            top.expect = Expect::Colon;
            return common::ok();
        }
        if (auto placed = beginValue(); !placed) {
            return placed;
        }
        out_ += text;
        valueDone();
        return common::ok();
    }

    // "\uXXXX" at `at`: kept when it is a character (a surrogate only as a pair), else U+FFFD;
    // a backslash without four hex digits is made literal. Answers the position after it.
    std::size_t unicodeEscape(std::size_t at, std::string& text) const {
        const auto digits = in_.substr(at + 2, 4);
        if (!std::all_of(digits.begin(), digits.end(), isHex)) {
            text += "\\\\";
            return at + 1;
        }
        const auto unit = hexValue(digits);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const bool pair = at + 12 <= in_.size() && in_[at + 6] == '\\' && in_[at + 7] == 'u' &&
                              std::all_of(in_.begin() + at + 8, in_.begin() + at + 12, isHex) &&
                              hexValue(in_.substr(at + 8, 4)) >= 0xDC00 &&
                              hexValue(in_.substr(at + 8, 4)) <= 0xDFFF;
            if (pair) {
                text.append(in_, at, 12);
                return at + 12;
            }
            text += "\\ufffd";
            return at + 6;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            text += "\\ufffd";
            return at + 6;
        }
        text.append(in_, at, 6);
        return at + 6;
    }

    static std::string controlEscape(unsigned char byte) {
        switch (byte) {
            case '\n':
                return "\\n";
            case '\r':
                return "\\r";
            case '\t':
                return "\\t";
            case '\b':
                return "\\b";
            case '\f':
                return "\\f";
            default: {
                static constexpr char kHex[] = "0123456789abcdef";
                return std::string("\\u00") + kHex[byte >> 4] + kHex[byte & 0xF];
            }
        }
    }

    common::Status scalar() {
        std::size_t end = at_;
        while (end < in_.size() && isTokenChar(in_[end])) {
            ++end;
        }
        if (end == at_) {
            return fail(std::string("invalid character '") + in_[at_] + "'");
        }
        if (end == in_.size() && !stack_.empty()) {
            cutShort_ = true;  // a number may have been cut in the middle
            return common::ok();
        }
        if (!stack_.empty() && stack_.back().kind == '{' &&
            (stack_.back().expect == Expect::Key || stack_.back().expect == Expect::Next)) {
            return fail("a member name that is not a text");
        }
        const auto token = in_.substr(at_, end - at_);
        const auto text = scalarText(token);
        if (!text) {
            return fail("invalid value '" + std::string(token.substr(0, 32)) + "'");
        }
        if (auto placed = beginValue(); !placed) {
            return placed;
        }
        out_ += *text;
        at_ = end;
        valueDone();
        return common::ok();
    }

    common::Result<RepairedText> finishCutShort() {
        if (safeLength_ == 0) {
            return common::fail("failed to decode response: the miner sent no JSON");
        }
        out_.resize(safeLength_);
        for (auto frame = stack_.begin() + static_cast<std::ptrdiff_t>(safeDepth_);
             frame != stack_.begin();) {
            --frame;
            out_ += frame->kind == '{' ? '}' : ']';
        }
        return RepairedText{std::move(out_), true};
    }

    std::string_view in_;
    std::size_t at_ = 0;
    std::string out_;
    std::vector<Frame> stack_;
    std::size_t safeLength_ = 0;
    std::size_t safeDepth_ = 0;
    bool complete_ = false;
    bool cutShort_ = false;
};

}  // namespace

common::Result<RepairedText> repairReplyText(std::string_view text) {
    if (text.size() > kMaxReplyBytes) {
        return common::fail("failed to decode response: reply larger than " +
                            std::to_string(kMaxReplyBytes) + " bytes");
    }
    return Rewriter(text).run();
}

Decoded<Json> decodeReply(std::string_view text) {
    auto repaired = repairReplyText(text);
    if (!repaired) {
        return {std::unexpected(repaired.error()), {}};
    }
    std::vector<std::string> warnings;
    if (repaired->cutShort) {
        warnings.emplace_back("reply cut short");
    }
    auto decoded = common::decodeBounded(repaired->json, kReplyBounds);
    if (!decoded) {
        return {common::fail("failed to decode response: " + decoded.error().message),
                std::move(warnings)};
    }
    return {std::move(*decoded), std::move(warnings)};
}

}  // namespace whatsminer
