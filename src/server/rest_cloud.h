#pragma once

// The cloud behind the service's seam: the cloud REST client of the transport subsystem.

#include "server/seams.h"
#include "transport/rest/api_client.h"

namespace server {

class RestCloud final : public CloudApi {
  public:
    explicit RestCloud(transport::ApiClient client) : client_(std::move(client)) {}

    asio::awaitable<common::Result<AuthorizationResult>> AuthorizationCheck(
        std::string key) override;
    asio::awaitable<TokenCheck> CheckToken(std::string key) override;
    asio::awaitable<common::Result<CreateDeviceResult>> CreateDevice(std::string apiToken,
                                                                     std::string typeCode,
                                                                     std::string payload) override;
    asio::awaitable<common::Result<MinerTypes>> GetMinerTypes() override;
    asio::awaitable<common::Result<RemoveDeviceResult>> RemoveDevice(std::string apiToken,
                                                                     std::int64_t id) override;

  private:
    transport::ApiClient client_;
};

}  // namespace server
