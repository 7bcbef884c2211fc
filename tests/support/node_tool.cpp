/*
 * Forks and runs node with its standard output on a pipe, and learns through a second pipe whether
 * the exec worked. readLine() cuts lines from a buffer filled from the first pipe; drainOutput()
 * then hands that pipe to a thread, so all readLine() calls belong before it. The destructor ends
 * the child first, which lets the thread finish, and closes the pipe last.
 */
#include "support/node_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace test_support {

NodeTool::NodeTool(const std::string& tool, const std::vector<std::string>& arguments) {
    const auto script = std::filesystem::path(VETRA_SOURCE_DIR) / tool;
    if (!std::filesystem::exists(script / "cli.js")) {
        missing_ = tool + " is not there";
        return;
    }
    std::vector<std::string> argv = {"node", script.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of argv, which must stay unchanged until the exec.
    std::vector<char*> raw;
    for (auto& argument : argv) {
        raw.push_back(argument.data());
    }
    raw.push_back(nullptr);

    int output[2];
    int execFailure[2];  // closed by a successful exec; carries errno otherwise
    if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(execFailure, O_CLOEXEC) != 0) {
        missing_ = "pipe failed";
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(output[1], STDOUT_FILENO);  // dup2 clears close-on-exec on the copy
        ::execvp("node", raw.data());
        const int error = errno;
        [[maybe_unused]] const auto written = ::write(execFailure[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(output[1]);
    ::close(execFailure[1]);
    output_ = output[0];
    int error = 0;
    // This read blocks until the child's exec is decided: success closes the pipe and gives 0
    // bytes, failure delivers a whole errno.
    if (pid_ > 0 && ::read(execFailure[0], &error, sizeof error) == sizeof error) {
        missing_ = error == ENOENT ? "node is not installed" : "cannot run node";
    } else if (pid_ < 0) {
        missing_ = "fork failed";
    }
    ::close(execFailure[0]);
}

NodeTool::~NodeTool() {
    // Without a child pid_ is -1, and kill(-1) would signal every process this one may signal.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    if (drain_.joinable()) {
        drain_.join();  // the pipe ends once the child is gone
    }
    if (output_ >= 0) {
        ::close(output_);
    }
}

std::optional<std::string> NodeTool::readLine(std::chrono::milliseconds limit) {
    // Fixed once, so output that trickles in without a line feed cannot extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // One read may bring several lines: from "a\nb\nc" two calls return "a" and "b" without
        // reading again, and "c" waits for its line feed.
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            auto line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{output_, POLLIN, 0};
        if (output_ < 0 || left.count() <= 0 ||
            ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            return std::nullopt;
        }
        char chunk[4096];
        const auto got = ::read(output_, chunk, sizeof chunk);
        if (got <= 0) {
            return std::nullopt;
        }
        pending_.append(chunk, static_cast<std::size_t>(got));
    }
}

void NodeTool::drainOutput() {
    // A second call must not get further, as assigning to a running std::thread ends the program.
    if (output_ < 0 || drain_.joinable()) {
        return;
    }
    drain_ = std::thread([fd = output_] {
        char chunk[4096];
        while (::read(fd, chunk, sizeof chunk) > 0) {
        }
    });
}

}  // namespace test_support
