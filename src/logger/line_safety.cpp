/*
 * Masks registered secrets in a text, escapes bytes that could break a line or drive a terminal,
 * and cuts long text. registerSecret fills one process-wide registry, which maskSecrets and
 * appendSafely search under its mutex; escaping and cutting touch only their arguments. Text is
 * masked before it is escaped, because secrets are compared byte for byte with the raw text. A
 * secret has to be registered before the text that holds it is masked, since nothing goes back
 * over earlier output.
 */
#include "logger/line_safety.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/utf8.h"

namespace logger {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Two lowercase hex digits, high half first: 0x1B gives "\x1b".
void appendByteEscape(std::string& out, unsigned char byte) {
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
}

// Escapes the bytes before `end` and copies the rest untouched, which is how escapeInLine keeps
// its closing line feeds.
std::string escapeUpTo(std::string_view text, std::size_t end) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < end;) {
        const auto c = static_cast<unsigned char>(text[at]);
        const auto length = common::utf8SequenceLength(text, at);
        // A byte that starts no accepted sequence, or one reaching past `end`, is escaped alone;
        // decoding resumes at the very next byte, so one bad byte does not swallow the good text
        // after it.
        if (length == 0 || at + length > end) {
            appendByteEscape(out, c);
            ++at;
        } else if (c == '\n') {
            out += "\\n";
            ++at;
        } else if (c == '\r') {
            out += "\\r";
            ++at;
        } else if (c == '\t') {
            out += "\\t";
            ++at;
        } else if (c < 0x20 || c == 0x7F) {
            appendByteEscape(out, c);
            ++at;
        } else if (c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
            // C1 controls (U+0080 to U+009F); U+009B alone starts a terminal sequence.
            out += "\\u00";
            out += kHex[static_cast<unsigned char>(text[at + 1]) >> 4];
            out += kHex[static_cast<unsigned char>(text[at + 1]) & 0xF];
            at += 2;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    out.append(text.substr(end));
    return out;
}

// A cheap first test that may say yes too often: any byte from 0x7F up counts, though valid text
// such as "é" then passes through escapeUpTo unchanged.
bool needsEscape(std::string_view text) {
    return std::ranges::any_of(text, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte >= 0x7F;
    });
}

// Secrets by their first four bytes, so that a line is scanned once whatever their number.
struct Registry {
    // Guards all the members below; the helpers that take a Registry expect the caller to hold it.
    std::mutex mutex;
    // Every registered form, so that registering a secret again adds no second candidate.
    std::unordered_set<std::string> known;
    // Each list longest first: a secret that begins with another is masked whole.
    std::unordered_map<std::uint32_t, std::vector<std::string>> byPrefix;
    // One bit per hashed prefix of `byPrefix`: most positions of a line are ruled out here,
    // without a look-up in the map.
    std::bitset<4096> prefixSeen;
};

std::size_t prefixBit(std::uint32_t prefix) {
    // The product wraps at 32 bits and the shift keeps its top 12, so the result is below 4096,
    // the size of `prefixSeen`.
    return (prefix * 0x9E3779B1U) >> 20;
}

Registry& registry() {
    static Registry instance;
    return instance;
}

// Also the number of bytes prefixAt reads; a lower value would let it read past the end of a
// secret.
constexpr std::size_t kShortestSecret = 4;

// Needs four bytes from `at` on. memcpy is used because `at` may be unaligned, and the byte order
// does not matter as the values are compared only within the process.
std::uint32_t prefixAt(std::string_view text, std::size_t at) {
    std::uint32_t prefix = 0;
    std::memcpy(&prefix, text.data() + at, sizeof prefix);
    return prefix;
}

void addToRegistry(Registry& secrets, std::string secret) {
    if (!secrets.known.insert(secret).second) {
        return;
    }
    secrets.prefixSeen.set(prefixBit(prefixAt(secret, 0)));
    auto& candidates = secrets.byPrefix[prefixAt(secret, 0)];
    // Keeps the list in descending length: with lengths 12, 8 and 5, a new 8 goes in just before
    // the 5.
    const auto at = std::ranges::upper_bound(candidates, secret.size(), std::greater<>{},
                                             [](const std::string& s) { return s.size(); });
    candidates.insert(at, std::move(secret));
}

}  // namespace

std::string escapeControls(std::string_view text) {
    return needsEscape(text) ? escapeUpTo(text, text.size()) : std::string(text);
}

std::string escapeInLine(std::string_view text) {
    if (!needsEscape(text)) {
        return std::string(text);
    }
    auto end = text.size();
    while (end > 0 && text[end - 1] == '\n') {
        --end;
    }
    return escapeUpTo(text, end);
}

std::string masked(std::string_view secret) {
    std::size_t characters = 0;
    for (const char c : secret) {
        // Continuation bytes have the form 10xxxxxx, so counting the others counts characters.
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    // 20 characters show 5, 32 or more show 8, and 3 show none, leaving just the ellipsis.
    const std::size_t shown = std::min<std::size_t>(8, characters / 4);
    std::size_t end = 0;
    for (std::size_t n = 0; end < secret.size() && n < shown; ++n) {
        ++end;
        // UTF-8 continuation bytes belong to the character before them.
        while (end < secret.size() && (static_cast<unsigned char>(secret[end]) & 0xC0) == 0x80) {
            ++end;
        }
    }
    return std::string(secret.substr(0, end)) + "\u2026";
}

void registerSecret(std::string_view secret) {
    if (secret.size() < kShortestSecret) {
        return;
    }
    auto& secrets = registry();
    std::lock_guard lock(secrets.mutex);
    addToRegistry(secrets, std::string(secret));
    // A secret quoted inside JSON (a request body, a record in an error) appears escaped.
    const auto quoted = nlohmann::json(std::string(secret))
                            .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Drops the quotes dump puts around the string. The secret ab"cd becomes ab\"cd, which differs
    // and is registered as a second form.
    const auto inner = std::string_view(quoted).substr(1, quoted.size() - 2);
    if (inner != secret && inner.size() >= kShortestSecret) {
        addToRegistry(secrets, std::string(inner));
    }
}

namespace {

// Appends `text` with every registered secret masked; false (nothing appended) when it holds
// none. The caller holds the registry's lock.
bool appendMasked(const Registry& secrets, std::string& out, std::string_view text) {
    if (secrets.byPrefix.empty() || text.size() < kShortestSecret) {
        return false;
    }
    // Everything before `copied` is already in `out`, as plain text or as a mask.
    std::size_t copied = 0;
    bool found = false;
    for (std::size_t at = 0; at + kShortestSecret <= text.size();) {
        const auto prefix = prefixAt(text, at);
        // A clear bit proves that no secret starts with these bytes. A set bit may come from
        // another prefix with the same hash, so the map still decides.
        if (!secrets.prefixSeen.test(prefixBit(prefix))) {
            ++at;
            continue;
        }
        const auto candidates = secrets.byPrefix.find(prefix);
        const std::string* match = nullptr;
        if (candidates != secrets.byPrefix.end()) {
            for (const auto& secret : candidates->second) {
                if (text.substr(at).starts_with(secret)) {
                    match = &secret;
                    // The list is longest first, so the first hit is the longest one.
                    break;
                }
            }
        }
        if (match == nullptr) {
            ++at;
            continue;
        }
        out.append(text.substr(copied, at - copied));
        out += masked(*match);
        // The scan resumes after the match, and the mask just written is not searched.
        at += match->size();
        copied = at;
        found = true;
    }
    if (found) {
        out.append(text.substr(copied));
    }
    return found;
}

}  // namespace

std::string maskSecrets(std::string_view text) {
    auto& secrets = registry();
    std::lock_guard lock(secrets.mutex);
    std::string out;
    if (!appendMasked(secrets, out, text)) {
        return std::string(text);
    }
    return out;
}

void appendSafely(std::string& out, std::string_view text) {
    // Declared outside the locked block because `text` may point into it after the lock is
    // released.
    std::string maskedText;
    {
        auto& secrets = registry();
        std::lock_guard lock(secrets.mutex);
        if (appendMasked(secrets, maskedText, text)) {
            text = maskedText;
        }
    }
    if (!needsEscape(text)) {
        out += text;
        return;
    }
    out += escapeInLine(text);
}

void boundMessage(std::string& text, std::size_t limit) {
    if (text.size() <= limit) {
        return;
    }
    // The byte at `end` is the first one dropped; if it continues a character, the cut moves back
    // to that character's start. A 300-byte ASCII text with limit 256 keeps 256 bytes and reports
    // 44. The note is added on top of the limit.
    auto end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;  // not inside a character
    }
    const auto left = text.size() - end;
    text.resize(end);
    text += "\u2026 [" + std::to_string(left) + " more bytes]";
}

std::string cutRequestText(std::string_view text, std::size_t limit) {
    std::string cut(text);
    boundMessage(cut, limit);
    return cut;
}

void forgetSecretsForTesting() {
    auto& secrets = registry();
    std::lock_guard lock(secrets.mutex);
    // The three are emptied together, because a value left in `known` would make a later
    // registration of it a no-op.
    secrets.byPrefix.clear();
    secrets.known.clear();
    secrets.prefixSeen.reset();
}

}  // namespace logger
