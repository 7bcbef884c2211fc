#include "common/json_bounds.h"

#include <boost/json/basic_parser_impl.hpp>
#include <cmath>
#include <string>

namespace common {
namespace {

constexpr std::size_t kValueBytes = 16;
constexpr std::size_t kAllocationBytes = 64;

// Whether `c` can stand in a number or a literal (true, false, null).
bool inScalar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
           c == '+' || c == '.';
}

// Takes every value and keeps none.
struct Validator {
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);
    using Code = boost::json::error_code;
    using Text = boost::json::string_view;
    bool on_document_begin(Code&) { return true; }
    bool on_document_end(Code&) { return true; }
    bool on_object_begin(Code&) { return true; }
    bool on_object_end(std::size_t, Code&) { return true; }
    bool on_array_begin(Code&) { return true; }
    bool on_array_end(std::size_t, Code&) { return true; }
    bool on_key_part(Text, std::size_t, Code&) { return true; }
    bool on_key(Text, std::size_t, Code&) { return true; }
    bool on_string_part(Text, std::size_t, Code&) { return true; }
    bool on_string(Text, std::size_t, Code&) { return true; }
    bool on_number_part(Text, Code&) { return true; }
    bool on_int64(std::int64_t, Text, Code&) { return true; }
    bool on_uint64(std::uint64_t, Text, Code&) { return true; }
    // Like the decoder, a number beyond a double's range is refused.
    bool on_double(double d, Text, Code& ec) {
        if (!std::isfinite(d)) {
            ec = boost::json::error::exponent_overflow;
            return false;
        }
        return true;
    }
    bool on_bool(bool, Code&) { return true; }
    bool on_null(Code&) { return true; }
    bool on_comment_part(Text, Code&) { return true; }
    bool on_comment(Text, Code&) { return true; }
};

}  // namespace

bool isJson(std::string_view text) {
    boost::json::parse_options options;
    options.max_depth = std::size_t(-1);  // a depth counter only: nothing is built
    thread_local boost::json::basic_parser<Validator> parser(options);
    parser.reset();
    boost::json::error_code ec;
    const auto used = parser.write_some(false, text.data(), text.size(), ec);
    return !ec && parser.done() &&
           text.find_first_not_of(" \t\n\r", used) == std::string_view::npos;
}

Status checkJsonShape(std::string_view text, const JsonBounds& bounds) {
    if (text.size() > bounds.maxBytes) {
        return fail("reply larger than " + std::to_string(bounds.maxBytes) + " bytes");
    }
    std::size_t elements = 0;
    std::size_t allocations = 0;
    std::size_t depth = 0;
    bool inNumberOrLiteral = false;  // already counted
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') {
            // A string: a value or a member name; either costs an allocation.
            ++allocations;
            ++elements;
            for (++at; at < text.size() && text[at] != '"'; ++at) {
                if (text[at] == '\\') {
                    ++at;
                }
            }
            inNumberOrLiteral = false;
            continue;
        }
        if (c == '{' || c == '[') {
            ++allocations;
            ++elements;
            if (++depth > bounds.maxDepth) {
                return fail("reply nested deeper than " + std::to_string(bounds.maxDepth) +
                            " levels");
            }
        } else if (c == '}' || c == ']') {
            depth = depth > 0 ? depth - 1 : 0;
        } else if (inScalar(c)) {
            if (!inNumberOrLiteral) {
                ++elements;
            }
            inNumberOrLiteral = true;
            continue;
        }
        inNumberOrLiteral = false;
        if (elements > bounds.maxElements) {
            return fail("reply has more than " + std::to_string(bounds.maxElements) + " elements");
        }
    }
    if (elements > bounds.maxElements) {
        return fail("reply has more than " + std::to_string(bounds.maxElements) + " elements");
    }
    const std::size_t estimate = elements * kValueBytes + allocations * kAllocationBytes;
    if (estimate > text.size() * bounds.maxBytesFactor + bounds.marginBytes) {
        return fail("reply would take " + std::to_string(estimate) + " bytes decoded");
    }
    return ok();
}

Result<nlohmann::json> decodeBounded(std::string_view text, const JsonBounds& bounds) {
    if (auto shape = checkJsonShape(text, bounds); !shape) {
        return std::unexpected(shape.error());
    }
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        return fail(error.what());
    }
}

}  // namespace common
