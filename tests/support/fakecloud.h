#pragma once

// The fake cloud (tools/fakecloud) as a child process: started on a free port (with "--tls",
// over TLS with a CA of its own), its URLs read from its first line, driven through its control
// interface, stopped with the object. The one way the C++ tests start the fake cloud.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/node_tool.h"

namespace test_support {

class FakeCloud {
  public:
    // Runs `node tools/fakecloud --port 0 --json` plus `arguments` ("--tls", "--token T:W").
    explicit FakeCloud(const std::vector<std::string>& arguments);

    // What keeps it from running here (see support/prerequisite.h); empty once it runs.
    const std::string& missing() const { return tool_.missing(); }
    bool started() const { return !restUrl_.empty(); }
    const std::string& failure() const { return failure_; }

    const std::string& restUrl() const { return restUrl_; }
    const std::string& realtimeUrl() const { return realtimeUrl_; }
    const std::string& caFile() const { return caFile_; }  // empty without TLS

    // One request to the control interface (see tools/fakecloud/README.md); its JSON answer,
    // or null after a failure, which is also reported as a test failure.
    nlohmann::json control(const std::string& method, const std::string& path,
                           const nlohmann::json& body = nullptr) const;
    // The REST requests it received for one endpoint ("check-token", "create", "destroy", ...).
    nlohmann::json requests(const std::string& endpoint) const;
    // A connection token for a device, as the cloud would issue it at registration.
    std::string deviceToken(long deviceId, const std::string& apiToken) const;

  private:
    NodeTool tool_;
    std::string failure_;
    std::string restUrl_;
    std::string realtimeUrl_;
    std::string controlUrl_;
    std::string caFile_;
};

}  // namespace test_support
