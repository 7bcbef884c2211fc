#pragma once

// One of the project's Node.js test peers (tools/farmsim, tools/fakecloud) as a child process
// for the length of a test or a suite: started with its command line, read line by line from
// its standard output, stopped with SIGTERM to that child alone when the object goes. The child
// also ends with the test process, even a crashed one.

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

class NodeTool {
  public:
    // Runs `node <repository>/<tool> <arguments...>`, `tool` relative to the repository
    // ("tools/farmsim").
    NodeTool(const std::string& tool, const std::vector<std::string>& arguments);
    ~NodeTool();
    NodeTool(const NodeTool&) = delete;
    NodeTool& operator=(const NodeTool&) = delete;

    // What keeps the tool from running on this machine ("node is not installed", "tools/farmsim
    // is not there"); empty once it runs.
    const std::string& missing() const { return missing_; }

    // The next line of its standard output without the line feed; nothing when no line comes
    // within `limit` or the tool has ended.
    std::optional<std::string> readLine(std::chrono::milliseconds limit = std::chrono::seconds(30));

    // From now on reads and drops its output on a thread of its own, so that the tool never
    // blocks on a full pipe; call once the lines the test needs are read.
    void drainOutput();

  private:
    int pid_ = -1;
    int output_ = -1;
    std::string missing_;
    std::string pending_;
    std::thread drain_;
};

}  // namespace test_support
