#include "logger/stdout.h"

#include <cstdio>
#include <mutex>

namespace logger {

void writeStdout(std::string_view text) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::string masked(std::string_view secret) {
    constexpr int kShown = 8;
    std::size_t end = 0;
    for (int shown = 0; end < secret.size() && shown < kShown; ++shown) {
        ++end;
        // UTF-8 continuation bytes belong to the character before them.
        while (end < secret.size() && (static_cast<unsigned char>(secret[end]) & 0xC0) == 0x80) {
            ++end;
        }
    }
    return std::string(secret.substr(0, end)) + "\u2026";
}

}  // namespace logger
