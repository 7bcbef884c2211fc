#pragma once

// The fake cloud (tools/fakecloud) as a child process for end-to-end tests: started on a free
// port with TLS, driven through its control interface, stopped with the object.

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/http/client.h"
#include "test_loop.h"

namespace transport::testing {

class FakeCloud {
  public:
    // Starts `node tools/fakecloud --port 0 --tls --json` plus `arguments`; nullptr (with the
    // reason in `whyNot`) when node or the tool is missing or it does not come up.
    static std::unique_ptr<FakeCloud> start(TestLoop& loop,
                                            const std::vector<std::string>& arguments,
                                            std::string& whyNot);
    ~FakeCloud();

    const std::string& restUrl() const { return restUrl_; }
    const std::string& realtimeUrl() const { return realtimeUrl_; }
    const std::string& caFile() const { return caFile_; }

    // One request to the control interface; the JSON answer, or null after a failure (reported
    // as a test failure).
    nlohmann::json control(const std::string& method, const std::string& path,
                           const nlohmann::json& body = nullptr);
    // A connection token for a device, as the cloud would issue it at registration.
    std::string deviceToken(long deviceId, const std::string& apiToken);

  private:
    FakeCloud(TestLoop& loop, int pid, int output);

    TestLoop& loop_;
    int pid_;
    int output_;
    std::string restUrl_;
    std::string realtimeUrl_;
    std::string controlUrl_;
    std::string caFile_;
    std::shared_ptr<http::Client> http_;
};

}  // namespace transport::testing
