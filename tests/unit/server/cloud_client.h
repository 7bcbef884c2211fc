#pragma once

// The cloud seam as the agent has it (the transport's REST client), with a miner-types cache of
// its own so that tests do not share what one of them loaded.

#include <memory>
#include <string>
#include <vector>

#include "server/seams.h"
#include "support/fakecloud.h"
#include "transport/rest/api_client.h"

namespace server_test {

// The fake cloud of the server suites: it knows one API token, `token`, of "North Farm".
inline std::unique_ptr<test_support::FakeCloud> northFarmCloud(const std::string& token) {
    return std::make_unique<test_support::FakeCloud>(
        std::vector<std::string>{"--token", token + ":North Farm"});
}

class CloudLink {
  public:
    CloudLink(asio::any_io_executor loop, const std::string& baseUrl)
        : cloud_(baseUrl, transport::makeCloudHttp(std::move(loop), {.baseUrl = baseUrl}), cache_) {
    }

    server::CloudApi* get() { return &cloud_; }

  private:
    transport::MinerTypesCache cache_;
    transport::ApiClient cloud_;
};

}  // namespace server_test
