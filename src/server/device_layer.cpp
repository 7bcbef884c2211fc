#include "server/device_layer.h"

#include "device/construction.h"
#include "device/managed_device.h"

namespace server {

// Registration reads the payload itself right after building: the device comes without a
// collection of its own, so the miner is read once before the controller takes it.
asio::awaitable<common::Result<std::shared_ptr<device::Device>>> EnvironmentDeviceLayer::NewDevice(
    std::string address, std::string user, std::string password, std::int64_t id,
    device::ConfigDevice settings) {
    auto built = co_await device::buildDevice(environment_, std::move(address), std::move(user),
                                              std::move(password), id, settings);
    if (!built) {
        co_return std::unexpected(built.error());
    }
    co_return std::shared_ptr<device::Device>(std::move(*built));
}

asio::awaitable<std::vector<device::DeviceInfo>> EnvironmentDeviceLayer::IdentifyAll(
    std::vector<std::string> addresses) {
    // Each identification probes one miner with a few connections.
    auto identities = co_await device::identifyAll(environment_, std::move(addresses));
    std::vector<device::DeviceInfo> infos;
    infos.reserve(identities.size());
    for (auto& identity : identities) {
        infos.push_back(std::move(identity.info));
    }
    co_return infos;
}

asio::awaitable<common::Result<bool>> EnvironmentDeviceLayer::CheckPassword(std::string address,
                                                                            std::string password) {
    co_return co_await device::CheckPassword(environment_, std::move(address), std::move(password));
}

}  // namespace server
