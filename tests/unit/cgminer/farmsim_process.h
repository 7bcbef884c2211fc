#pragma once

// Runs tools/farmsim (simulated stock Antminers on loopback) as a child process for one test
// suite: starts it, reads the miners it lists and its control URL, and stops it (SIGTERM to
// that child alone) when destroyed.

#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct FarmMiner {
    std::string address;
    std::string model;
    std::string mac;
};

class FarmsimProcess {
  public:
    // `arguments` follow "node tools/farmsim". Check `started()` before use.
    explicit FarmsimProcess(const std::vector<std::string>& arguments);
    ~FarmsimProcess();
    FarmsimProcess(const FarmsimProcess&) = delete;
    FarmsimProcess& operator=(const FarmsimProcess&) = delete;

    bool started() const { return !controlUrl_.empty(); }
    // True when node or tools/farmsim is not there at all (the suite skips then).
    bool missing() const { return missing_; }
    const std::string& failure() const { return failure_; }
    const std::string& controlUrl() const { return controlUrl_; }
    const std::vector<FarmMiner>& miners() const { return miners_; }

  private:
    int pid_ = -1;
    int output_ = -1;
    std::string controlUrl_;
    std::string failure_;
    bool missing_ = false;
    std::vector<FarmMiner> miners_;
    std::thread drain_;  // keeps reading the child's output so that it never blocks on a full pipe
};

}  // namespace testing_support
