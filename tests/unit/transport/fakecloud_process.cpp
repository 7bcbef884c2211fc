#include "fakecloud_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

extern char** environ;

namespace transport::testing {

namespace {

// The first line the tool prints, or empty after `limit`.
std::string readLine(int fd, std::chrono::milliseconds limit) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{.fd = fd, .events = POLLIN};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            return {};
        }
        char buffer[512];
        const auto got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            return {};
        }
        line.append(buffer, static_cast<std::size_t>(got));
    }
    return line.substr(0, line.find('\n'));
}

}  // namespace

std::unique_ptr<FakeCloud> FakeCloud::start(TestLoop& loop,
                                            const std::vector<std::string>& arguments,
                                            std::string& whyNot) {
    const std::filesystem::path tool = std::filesystem::path(VETRA_SOURCE_DIR) / "tools/fakecloud";
    if (!std::filesystem::exists(tool / "cli.js")) {
        whyNot = "tools/fakecloud is missing";
        return nullptr;
    }
    std::vector<std::string> argv = {"node", tool.string(), "--port", "0", "--tls", "--json"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (auto& argument : argv) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);

    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        whyNot = "pipe failed";
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, "node", &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        whyNot = "cannot run node";
        return nullptr;
    }
    std::unique_ptr<FakeCloud> cloud(new FakeCloud(loop, pid, pipeFds[0]));
    const auto urls =
        nlohmann::json::parse(readLine(pipeFds[0], std::chrono::seconds(20)), nullptr, false);
    if (!urls.is_object() || !urls.contains("realtimeUrl")) {
        whyNot = "fakecloud did not start";
        return nullptr;
    }
    cloud->restUrl_ = urls["restUrl"];
    cloud->realtimeUrl_ = urls["realtimeUrl"];
    cloud->controlUrl_ = urls["controlUrl"];
    cloud->caFile_ = urls["caFile"];
    cloud->http_ = http::Client::create(
        loop.executor(),
        http::ClientOptions{
            .timeout = std::chrono::seconds(10), .caFile = cloud->caFile_, .keepCookies = false});
    return cloud;
}

FakeCloud::FakeCloud(TestLoop& loop, int pid, int output)
    : loop_(loop), pid_(pid), output_(output) {}

FakeCloud::~FakeCloud() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(output_);
}

nlohmann::json FakeCloud::control(const std::string& method, const std::string& path,
                                  const nlohmann::json& body) {
    http::Request request{.method = method, .url = controlUrl_ + path};
    if (!body.is_null()) {
        request.headers.push_back({"Content-Type", "application/json"});
        request.body = body.dump();
    }
    auto response = loop_.run(http_->send(std::move(request)));
    if (!response) {
        ADD_FAILURE() << method << " " << path << ": " << response.error().message;
        return nullptr;
    }
    auto answer = nlohmann::json::parse(response->body, nullptr, false);
    if (response->status != 200 || answer.is_discarded()) {
        ADD_FAILURE() << method << " " << path << ": " << response->status << " " << response->body;
        return nullptr;
    }
    return answer;
}

std::string FakeCloud::deviceToken(long deviceId, const std::string& apiToken) {
    auto answer =
        control("POST", "/device-tokens", {{"deviceId", deviceId}, {"apiToken", apiToken}});
    return answer.is_object() ? answer.value("token", "") : "";
}

}  // namespace transport::testing
