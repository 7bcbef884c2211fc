#include "server/device_layer.h"

#include "device/construction.h"
#include "device/device.h"

namespace server {
namespace {

class ManagedDeviceHandle final : public BuiltDevice {
  public:
    explicit ManagedDeviceHandle(std::shared_ptr<device::Device> device)
        : device_(std::move(device)) {}

    asio::awaitable<common::Result<bool>> GetCheckPassword() override {
        co_return co_await device_->GetCheckPassword();
    }
    asio::awaitable<common::Result<std::string>> GetPayload() override {
        co_return co_await device_->GetPayload();
    }
    asio::awaitable<common::Result<std::string>> GetMacAddress() override {
        co_return co_await device_->GetMacAddress();
    }

    const std::shared_ptr<device::Device>& device() const { return device_; }

  private:
    std::shared_ptr<device::Device> device_;
};

}  // namespace

std::shared_ptr<device::Device> deviceOf(const std::shared_ptr<BuiltDevice>& built) {
    const auto handle = std::dynamic_pointer_cast<ManagedDeviceHandle>(built);
    return handle ? handle->device() : nullptr;
}

// Registration reads the payload itself right after building: the device comes without a
// collection of its own, so the miner is read once before the controller takes it.
asio::awaitable<common::Result<std::shared_ptr<BuiltDevice>>> EnvironmentDeviceLayer::NewDevice(
    std::string address, std::string user, std::string password, std::int64_t id,
    device::ConfigDevice settings) {
    auto built = co_await device::buildDevice(environment_, std::move(address), std::move(user),
                                              std::move(password), id, settings);
    if (!built) {
        co_return std::unexpected(built.error());
    }
    co_return std::make_shared<ManagedDeviceHandle>(std::move(*built));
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
