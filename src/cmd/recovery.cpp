#include "cmd/recovery.h"

#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "logger/logger.h"

namespace cmd {

void exitProcess(int status) {
    logger::Log.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

std::string stackTrace() {
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    char** symbols = ::backtrace_symbols(frames, count);
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += symbols != nullptr ? symbols[i] : "?";
        text += '\n';
    }
    std::free(symbols);
    return text;
}

void recovered(std::string_view what) {
    logger::error().format("Recovered in main: %v\nStack trace:\n%s", what, stackTrace());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    exitProcess(1);
}

}  // namespace cmd
