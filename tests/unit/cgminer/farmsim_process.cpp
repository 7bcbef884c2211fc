#include "unit/cgminer/farmsim_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>

namespace testing_support {

FarmsimProcess::FarmsimProcess(const std::vector<std::string>& arguments) {
    const auto root = std::filesystem::path(VETRA_TEST_FIXTURES).parent_path().parent_path();
    const auto farmsim = root / "tools" / "farmsim";
    if (!std::filesystem::exists(farmsim / "cli.js")) {
        missing_ = true;
        failure_ = "tools/farmsim is not there";
        return;
    }
    std::vector<std::string> argv = {"node", farmsim.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        failure_ = "pipe failed";
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // the farm ends with the test, even a killed one
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        std::vector<char*> raw;
        for (auto& argument : argv) {
            raw.push_back(argument.data());
        }
        raw.push_back(nullptr);
        ::execvp("node", raw.data());
        const char kNoNode[] = "exec node failed\n";
        [[maybe_unused]] auto written = ::write(STDOUT_FILENO, kNoNode, sizeof kNoNode - 1);
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    output_ = pipeEnds[0];

    // Lines "address model MAC" (the model may hold blanks), then "control: URL".
    std::string pending;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (controlUrl_.empty() && !missing_ && std::chrono::steady_clock::now() < deadline) {
        pollfd watch{output_, POLLIN, 0};
        if (::poll(&watch, 1, 200) <= 0) {
            continue;
        }
        char chunk[4096];
        const auto got = ::read(output_, chunk, sizeof chunk);
        if (got <= 0) {
            break;
        }
        pending.append(chunk, static_cast<std::size_t>(got));
        std::size_t end = 0;
        while ((end = pending.find('\n')) != std::string::npos) {
            const auto line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line == "exec node failed") {
                missing_ = true;
                break;
            }
            if (line.starts_with("control: ")) {
                controlUrl_ = line.substr(9);
                continue;
            }
            const auto first = line.find(' ');
            const auto last = line.rfind(' ');
            if (first != std::string::npos && last > first) {
                miners_.push_back({line.substr(0, first), line.substr(first + 1, last - first - 1),
                                   line.substr(last + 1)});
            }
        }
    }
    if (missing_) {
        failure_ = "node is not installed";
    } else if (controlUrl_.empty()) {
        failure_ = "farmsim did not start (are ports 80 and 4028 of 127.0.32.x free?)";
    }
    drain_ = std::thread([fd = output_] {
        char chunk[4096];
        while (::read(fd, chunk, sizeof chunk) > 0) {
        }
    });
}

FarmsimProcess::~FarmsimProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (drain_.joinable()) {
        drain_.join();  // the pipe reports its end once the child is gone
    }
    if (output_ >= 0) {
        ::close(output_);
    }
}

}  // namespace testing_support
