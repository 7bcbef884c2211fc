/*
 * Writes text to standard output in one flushed piece under a mutex, optionally masking secrets
 * before escaping control characters.
 */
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

void writeStdoutSafely(std::string_view text) {
    writeStdout(escapeInLine(maskSecrets(text)));
}

}  // namespace logger
