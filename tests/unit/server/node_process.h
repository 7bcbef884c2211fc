/*
 * Starts a Node.js script with its standard output tied to a pipe and hands that output to the
 * test as lines. The constructor owns the whole start and throws if it fails; the destructor ends
 * the child and waits for it. Reads collect in one buffer that keeps whatever follows the returned
 * line, so readLine and readUntil can be mixed freely.
 */
#pragma once

// A Node.js test peer (tools/fakecloud, tools/farmsim) as a child process: started with its
// command line, read line by line from its standard output, ended with SIGTERM.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program; the child gets the test's environment through it.
extern char** environ;

namespace server_test {

class NodeProcess {
  public:
    // Runs `node <script> <args...>` from the repository root.
    NodeProcess(const std::string& script, const std::vector<std::string>& args) {
        int pipeEnds[2];
        // Close-on-exec keeps both ends out of other children; the copy made on descriptor 1 does
        // not inherit the flag.
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        std::vector<std::string> argv = {"node", std::string(VETRA_SOURCE_DIR) + "/" + script};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> pointers;
        // The pointers refer into `argv`, which must not change until the spawn is done.
        for (auto& arg : argv) {
            pointers.push_back(arg.data());
        }
        pointers.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
        const int spawned =
            ::posix_spawnp(&pid_, "node", &actions, nullptr, pointers.data(), environ);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(pipeEnds[1]);
        // The write end is closed by now, since a copy left open here would hide the end of the
        // child's output.
        output_ = pipeEnds[0];
        if (spawned != 0) {
            ::close(output_);
            // A throwing constructor runs no destructor, so the pipe is closed by hand.
            throw std::runtime_error("cannot start node");
        }
    }
    ~NodeProcess() {
        // A pid of 0 would signal the test's own process group.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(output_);
    }
    NodeProcess(const NodeProcess&) = delete;
    NodeProcess& operator=(const NodeProcess&) = delete;

    // The next line of standard output; throws after `limit` without one.
    std::string readLine(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // Looks in the buffer first, as one read may bring several lines.
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                auto line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd wait{output_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) {
                throw std::runtime_error("no output from node in time");
            }
            char chunk[4096];
            const auto got = ::read(output_, chunk, sizeof chunk);
            // Zero means the output has ended; the message carries any unfinished line.
            if (got <= 0) {
                throw std::runtime_error("node ended: " + buffer_);
            }
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    // Lines up to and including the first that `done` accepts.
    std::vector<std::string> readUntil(const std::function<bool(const std::string&)>& done) {
        std::vector<std::string> lines;
        for (;;) {
            // The default limit of 30 seconds applies to each line, not to the whole wait.
            lines.push_back(readLine());
            if (done(lines.back())) {
                return lines;
            }
        }
    }

  private:
    pid_t pid_ = 0;
    int output_ = -1;
    std::string buffer_;
};

}  // namespace server_test
