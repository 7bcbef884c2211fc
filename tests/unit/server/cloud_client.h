#pragma once

// The cloud seam as the agent has it (the transport's REST client), with a miner-types cache of
// its own so that tests do not share what one of them loaded.

#include <string>

#include "server/rest_cloud.h"

namespace server_test {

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
