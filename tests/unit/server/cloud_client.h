#pragma once

// The cloud seam as the agent has it (the transport's REST client), with a miner-types cache of
// its own so that tests do not share what one of them loaded.

#include <memory>
#include <string>
#include <vector>

#include "server/rest_cloud.h"
#include "support/fakecloud.h"

namespace server_test {

// The fake cloud of the server suites: it knows one API token, `token`, of "North Farm".
inline std::unique_ptr<test_support::FakeCloud> northFarmCloud(const std::string& token) {
    return std::make_unique<test_support::FakeCloud>(
        std::vector<std::string>{"--token", token + ":North Farm"});
}

class CloudLink {
  public:
    CloudLink(asio::any_io_executor loop, const std::string& baseUrl)
        : cloud_(transport::ApiClient(
              baseUrl, transport::makeCloudHttp(std::move(loop), {.baseUrl = baseUrl}), cache_)) {}

    server::CloudApi* get() { return &cloud_; }

  private:
    transport::MinerTypesCache cache_;
    server::RestCloud cloud_;
};

}  // namespace server_test
