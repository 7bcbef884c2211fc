#include "scanner/command_output.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/go_format.h"

extern char** environ;

namespace scanner {
namespace {

std::string systemMessage(int error) {
    return std::strerror(error);
}

// Owns a descriptor; closes it once.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }

    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

  private:
    int fd_;
};

class SpawnActions {
  public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

common::Status waitForExit(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return common::fail(common::Sprint("wait: ", systemMessage(errno)));
        }
    }
    if (WIFSIGNALED(status)) {
        return common::fail(common::Sprint("signal: ", strsignal(WTERMSIG(status))));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        return common::fail(common::Sprintf("exit status %d", WEXITSTATUS(status)));
    }
    return common::ok();
}

}  // namespace

common::Result<std::string> runCommandOutput(std::span<const std::string> argv) {
    if (argv.empty()) {
        return common::fail("exec: no command");
    }
    const auto& path = argv.front();
    int ends[2];
    if (::pipe(ends) != 0) {
        return common::fail(common::Sprint("pipe: ", systemMessage(errno)));
    }
    Descriptor readEnd(ends[0]);
    Descriptor writeEnd(ends[1]);
    ::fcntl(readEnd.get(), F_SETFD, FD_CLOEXEC);
    ::fcntl(writeEnd.get(), F_SETFD, FD_CLOEXEC);

    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::vector<char*> arguments;
    for (const auto& argument : argv) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);

    pid_t child = 0;
    const int spawnError =
        ::posix_spawn(&child, path.c_str(), actions.get(), nullptr, arguments.data(), environ);
    if (spawnError != 0) {
        return common::fail(common::Sprintf("fork/exec %s: %s", path, systemMessage(spawnError)));
    }
    writeEnd.reset();

    std::string output;
    char buffer[4096];
    for (;;) {
        const auto got = ::read(readEnd.get(), buffer, sizeof buffer);
        if (got > 0) {
            output.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    readEnd.reset();
    if (auto ended = waitForExit(child); !ended) {
        return std::unexpected(ended.error());
    }
    return output;
}

}  // namespace scanner
