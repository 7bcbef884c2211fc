#pragma once

// Runs tools/farmsim (simulated stock Antminers on loopback) as a child process for one test
// suite: starts it, reads the miners it lists and its control URL, and stops it (SIGTERM to
// that child alone) when destroyed.

#include <string>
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
    const std::string& failure() const { return failure_; }
    const std::string& controlUrl() const { return controlUrl_; }
    const std::vector<FarmMiner>& miners() const { return miners_; }

  private:
    int pid_ = -1;
    int output_ = -1;
    std::string controlUrl_;
    std::string failure_;
    std::vector<FarmMiner> miners_;
};

}  // namespace testing_support
