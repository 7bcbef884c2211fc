#include "common/json_bounds.h"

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

}  // namespace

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
