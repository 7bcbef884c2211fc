#include "device/managed_device.h"

#include <chrono>
#include <source_location>
#include <utility>

#include "device/collection.h"
#include "device/payload.h"
#include "logger/logger.h"

namespace device {
namespace {

// Hands a driver's answer back unchanged, logging a failure at the caller's position.
template <class Result>
Result logged(Result result, std::source_location where = std::source_location::current()) {
    if (!result) {
        logger::info(where).print(result.error());
    }
    return result;
}

}  // namespace

ManagedDevice::ManagedDevice(MinerPtr miner, std::int64_t id, std::string ip, ConfigDevice config,
                             Environment environment)
    : miner_(std::move(miner)),
      id_(id),
      ip_(std::move(ip)),
      config_(config),
      environment_(std::move(environment)) {}

std::shared_ptr<Device> ManagedDevice::adopted(std::int64_t id, ConfigDevice config) const {
    miner_->retime(config.TimeoutRequest, config.TimeoutCacheLog);
    auto taken = std::make_shared<ManagedDevice>(miner_, id, ip_, config, environment_);
    // The collection made before the hand-over stays the device's last one: the controller
    // shows it at once instead of an empty state until its first period.
    taken->last_ = LastCollection();
    return taken;
}

asio::awaitable<void> ManagedDevice::collect() {
    const auto started = std::chrono::steady_clock::now();
    auto collected = co_await collectState(*miner_, environment_, id_, ip_, config_, &readings_);
    state_ = std::make_shared<const DeviceState>(std::move(collected));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    auto snapshot = summarize(state_, state_->answered, state_->failedReadings,
                              std::chrono::system_clock::now(), took);
    std::lock_guard lock(lastMu_);
    last_ = std::move(snapshot);
}

LiveSnapshot ManagedDevice::LastCollection() const {
    std::lock_guard lock(lastMu_);
    return last_;
}

asio::awaitable<void> ManagedDevice::update() {
    auto held = co_await collecting_.scoped_lock();
    co_await collect();
}

Task<std::string> ManagedDevice::GetPayload() {
    auto held = co_await collecting_.scoped_lock();
    co_await collect();
    co_return encodePayload(*state_);
}

Task<bool> ManagedDevice::GetCheckPassword() {
    co_return logged(co_await miner_->CheckPassword());
}

Task<std::string> ManagedDevice::GetProfileOverclocking() {
    co_return logged(co_await miner_->GetProfileOverclocking());
}

Task<std::string> ManagedDevice::GetMacAddress() {
    co_return co_await miner_->GetMacAddress();
}

StatusTask ManagedDevice::ChangeMinerConfig(ControlRequest request) {
    co_return logged(co_await miner_->ChangeMinerConfig(std::move(request)));
}

StatusTask ManagedDevice::ChangeNetworkConfig(ControlRequest request) {
    co_return logged(co_await miner_->ChangeNetworkConfig(std::move(request)));
}

StatusTask ManagedDevice::ChangeOverclock(ControlRequest request) {
    co_return logged(co_await miner_->ChangeOverclock(std::move(request)));
}

StatusTask ManagedDevice::ChangePassword(ControlRequest request) {
    co_return logged(co_await miner_->ChangePassword(std::move(request)));
}

StatusTask ManagedDevice::LedOff() {
    co_return logged(co_await miner_->LedOff());
}
StatusTask ManagedDevice::LedOn() {
    co_return logged(co_await miner_->LedOn());
}
StatusTask ManagedDevice::RebootDevice() {
    co_return logged(co_await miner_->RebootDevice());
}
StatusTask ManagedDevice::RebootMiner() {
    co_return logged(co_await miner_->RebootMiner());
}
StatusTask ManagedDevice::StartMining() {
    co_return logged(co_await miner_->StartMining());
}
StatusTask ManagedDevice::StopMining() {
    co_return logged(co_await miner_->StopMining());
}
StatusTask ManagedDevice::ToggleLed() {
    co_return logged(co_await miner_->ToggleLed());
}

}  // namespace device
