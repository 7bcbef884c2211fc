#pragma once

// The cloud seam over HTTP for the tests, talking to the fake cloud with the agent's own HTTP
// client and the cloud's status rules (422: validation error; above 400: network error).

#include <memory>

#include "platform/http/client.h"
#include "server/seams.h"

namespace server_test {

class HttpCloud final : public server::CloudApi {
  public:
    HttpCloud(asio::any_io_executor loop, std::string baseUrl)
        : client_(http::Client::create(std::move(loop))), base_(std::move(baseUrl)) {}

    asio::awaitable<common::Result<server::AuthorizationResult>> AuthorizationCheck(
        std::string key) override;
    asio::awaitable<common::Result<server::CreateDeviceResult>> CreateDevice(
        std::string apiToken, std::string typeCode, std::string payload) override;
    asio::awaitable<common::Result<server::MinerTypes>> GetMinerTypes() override;
    asio::awaitable<common::Result<server::RemoveDeviceResult>> RemoveDevice(
        std::string apiToken, std::int64_t id) override;

  private:
    asio::awaitable<common::Result<std::string>> exchange(std::string method, std::string path,
                                                          std::optional<std::string> body,
                                                          std::string token);

    std::shared_ptr<http::Client> client_;
    std::string base_;
};

}  // namespace server_test
