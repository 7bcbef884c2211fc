#pragma once

#include <string>
#include <string_view>

namespace cmd {

// Ends the process at once with `status`, after pushing out the log and standard output. No
// destructor runs: the event loop's threads may still be using what they would destroy.
[[noreturn]] void exitProcess(int status);

// The stack of the calling thread, one frame per line.
std::string stackTrace();

// The recovery guard: logs "Recovered in main: <what>" with the stack trace at error level,
// waits one second and exits with status 1.
[[noreturn]] void recovered(std::string_view what);

// Runs `body` under the recovery guard.
template <class Body>
void guarded(Body&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        recovered(e.what());
    } catch (...) {
        recovered("unknown failure");
    }
}

}  // namespace cmd
