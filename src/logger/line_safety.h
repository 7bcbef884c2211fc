#pragma once

// What every line the agent writes (log file and standard output) goes through, so that text
// from outside (a miner's model name, a reply quoted in an error, a cloud answer) can neither
// forge a line nor drive a terminal, and no secret the process knows is written whole.
//
// Escaping: control characters (C0, DEL, C1) and bytes that are not UTF-8 are shown as
// \n, \r, \t, \xNN or \u00NN. `escapeInLine` leaves the line feeds that end a text alone: many of
// the agent's own formats end in "\n", and a line feed with nothing after it forges nothing.
//
// Masking: the process registers each secret it learns (workspace keys, device tokens, miner
// passwords) with `registerSecret`; `maskSecrets` replaces every occurrence in a text by
// `masked(secret)`. A secret shorter than 4 bytes is not registered (it would match ordinary
// words); the call sites of such a secret mask it themselves.

#include <cstddef>
#include <string>
#include <string_view>

namespace logger {

std::string escapeControls(std::string_view text);
std::string escapeInLine(std::string_view text);

// The secret's first characters followed by "…": 8 of a long secret, a quarter of one shorter
// than 32 characters (so that a short password is never shown whole); a character is never cut.
std::string masked(std::string_view secret);

void registerSecret(std::string_view secret);
std::string maskSecrets(std::string_view text);

// Appends escapeInLine(maskSecrets(text)) to `out`; a text with nothing to mask or escape is
// copied once.
void appendSafely(std::string& out, std::string_view text);

// The longest message a line carries once escaped; beyond it the message is cut (boundMessage).
// A reader of the log takes lines of up to 64 KiB.
inline constexpr std::size_t kMessageLimit = 16 * 1024;
// Cuts `text` to at most `limit` bytes (never inside a UTF-8 character) and says how much was
// left out: "… [70000 more bytes]".
void boundMessage(std::string& text, std::size_t limit = kMessageLimit);

// Text that comes from a request (an address, a type code, a decoding error quoting the body),
// cut to `limit` bytes the same way before it goes into a line, so that a flood of large
// requests cannot push the agent's own lines out of the rotated files.
inline constexpr std::size_t kRequestTextLimit = 256;
std::string cutRequestText(std::string_view text, std::size_t limit = kRequestTextLimit);

// Registered secrets are kept for the life of the process; tests start from none.
void forgetSecretsForTesting();

}  // namespace logger
