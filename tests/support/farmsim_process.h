#pragma once

// Runs tools/farmsim (simulated stock Antminers on loopback) as a child process for one test
// or suite: starts it, reads the miners it lists and its control URL, drives its control API,
// and stops it when destroyed. The one way the C++ tests start the simulated farm.

#include <string>
#include <vector>

#include "support/node_tool.h"

namespace testing_support {

struct FarmMiner {
    std::string address;
    std::string model;
    std::string mac;
};

// An answer of the farm's control API; status 0 when the request could not be made.
struct ControlAnswer {
    int status = 0;
    std::string body;
};

class FarmsimProcess {
  public:
    // `arguments` follow "node tools/farmsim"; pass "--control-port 0" for a control URL. Check
    // `started()` before use.
    explicit FarmsimProcess(const std::vector<std::string>& arguments);

    bool started() const { return !controlUrl_.empty(); }
    // True when node or tools/farmsim is not there at all (see support/prerequisite.h).
    bool missing() const { return !tool_.missing().empty(); }
    const std::string& failure() const { return failure_; }
    const std::string& controlUrl() const { return controlUrl_; }
    const std::vector<FarmMiner>& miners() const { return miners_; }

    // One control request, e.g. ("PATCH", "/miners/2", R"({"mining":false})"); see
    // tools/farmsim/README.md.
    ControlAnswer control(const std::string& method, const std::string& path,
                          const std::string& body = "") const;

  private:
    test_support::NodeTool tool_;
    std::string controlUrl_;
    std::string failure_;
    std::vector<FarmMiner> miners_;
};

}  // namespace testing_support
