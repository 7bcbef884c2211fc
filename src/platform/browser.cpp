/*
 * Opens a page by starting a browser command, or, without a desktop, by telling the user the
 * address. `CommandBrowser` watches the command for a limited time, so early failures come back as
 * an error while a browser that keeps running counts as success.
 */
#include "platform/browser.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include "common/go_format.h"
#include "logger/logger.h"

extern char** environ;

namespace platform {
namespace {

std::string signalName(int signal) {
    switch (signal) {
        case SIGKILL:
            return "killed";
        case SIGTERM:
            return "terminated";
        case SIGINT:
            return "interrupt";
        case SIGSEGV:
            return "segmentation fault";
        case SIGABRT:
            return "aborted";
        default:
            return ::strsignal(signal);
    }
}

}  // namespace

common::Status CommandBrowser::open(const std::string& url) {
    // `argv` needs writable characters, hence the copies. No shell is involved, so the URL arrives
    // as one argument whatever it contains.
    std::string program = program_;
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    // The error number is the return value, not `errno`.
    const int started = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (started == ENOENT) {
        return common::fail(
            common::Sprintf("exec: %q: executable file not found in $PATH", program_));
    }
    if (started != 0) {
        return common::fail(common::Sprintf("exec: %q: %s", program_, std::strerror(started)));
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + hand_over_;
    // Polls every 20 ms instead of blocking, so that the deadline can be kept; an interrupted call
    // is simply tried again.
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            break;
        }
        if (done < 0 && errno != EINTR) {
            return common::fail(common::Sprintf("wait: %s", std::strerror(errno)));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // The command outlived the wait. The detached thread collects its exit status later,
            // so it does not remain a zombie; it captures only the pid and does not depend on this
            // object.
            std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        return common::fail(common::Sprintf("exit status %d", WEXITSTATUS(status)));
    }
    // A command ended by SIGKILL gives "signal: killed".
    if (WIFSIGNALED(status)) {
        return common::fail("signal: " + signalName(WTERMSIG(status)));
    }
    return {};
}

common::Status LoggingBrowser::open(const std::string& url) {
    logger::info().line("No desktop to open a browser on; the page is at", url);
    // Whoever started a headless agent by hand learns where its console is without the log.
    const auto told = "vetrahub: the console is at " + url + "\n";
    std::fputs(told.c_str(), stderr);
    return {};
}

}  // namespace platform
