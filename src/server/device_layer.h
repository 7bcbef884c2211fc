#pragma once

// The device layer behind the service's seam: its entry points with the agent's environment
// (library vetra_server_parts, which links the device layer).

#include "device/environment.h"
#include "server/seams.h"

namespace server {

class EnvironmentDeviceLayer final : public DeviceLayer {
  public:
    explicit EnvironmentDeviceLayer(device::Environment environment)
        : environment_(std::move(environment)) {}

    asio::awaitable<common::Result<std::shared_ptr<device::Device>>> NewDevice(
        std::string address, std::string user, std::string password, std::int64_t id,
        device::ConfigDevice settings) override;
    asio::awaitable<std::vector<device::DeviceInfo>> IdentifyAll(
        std::vector<std::string> addresses) override;
    asio::awaitable<common::Result<bool>> CheckPassword(std::string address,
                                                        std::string password) override;

  private:
    const device::Environment environment_;
};

}  // namespace server
