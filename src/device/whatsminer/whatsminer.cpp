#include "device/whatsminer/whatsminer.h"

#include <utility>

namespace whatsminer {
namespace {

std::unexpected<common::Error> unavailable() {
    return common::fail(kUnavailable);
}

}  // namespace

Whatsminer::Whatsminer(std::string host, int port, std::string password,
                       std::chrono::nanoseconds timeoutRequest,
                       std::chrono::nanoseconds timeoutCache, bool downloadLog)
    : host_(std::move(host)),
      port_(port),
      password_(std::move(password)),
      timeoutRequest_(timeoutRequest),
      timeoutCache_(timeoutCache),
      downloadLog_(downloadLog),
      createdAt_(std::chrono::system_clock::now()) {}

std::unique_ptr<interfaces::Miner> NewWhatsminer(std::string host, int port, std::string password,
                                                 std::chrono::nanoseconds timeoutRequest,
                                                 std::chrono::nanoseconds timeoutCache,
                                                 bool downloadLog) {
    return std::make_unique<Whatsminer>(std::move(host), port, std::move(password), timeoutRequest,
                                        timeoutCache, downloadLog);
}

StatusTask Whatsminer::ChangeMinerConfig(ControlRequest) {
    co_return unavailable();
}
StatusTask Whatsminer::ChangeNetworkConfig(ControlRequest) {
    co_return unavailable();
}
StatusTask Whatsminer::ChangeOverclock(ControlRequest) {
    co_return unavailable();
}
StatusTask Whatsminer::ChangePassword(ControlRequest) {
    co_return unavailable();
}
Task<bool> Whatsminer::CheckPassword() {
    co_return unavailable();
}
Task<bool> Whatsminer::GetCMGStatus() {
    co_return unavailable();
}
Task<std::vector<interfaces::Chain>> Whatsminer::GetChains() {
    co_return unavailable();
}
Task<interfaces::ChipTable> Whatsminer::GetChips() {
    co_return unavailable();
}
Task<interfaces::ChipTable> Whatsminer::GetChipsTemp() {
    co_return unavailable();
}
Task<bool> Whatsminer::GetCooling() {
    co_return unavailable();
}
Task<std::string> Whatsminer::GetDeviceType() {
    co_return unavailable();
}
Task<std::optional<std::vector<std::string>>> Whatsminer::GetErrorCodes() {
    co_return unavailable();
}
Task<std::vector<std::int64_t>> Whatsminer::GetFans() {
    co_return unavailable();
}
Task<std::string> Whatsminer::GetFirmwareVersion() {
    co_return unavailable();
}
Task<std::string> Whatsminer::GetKernelLog() {
    co_return unavailable();
}
Task<bool> Whatsminer::GetLedInfo() {
    co_return unavailable();
}
Task<std::string> Whatsminer::GetMacAddress() {
    co_return unavailable();
}
Task<interfaces::NetworkConfig> Whatsminer::GetNetworkStats() {
    co_return unavailable();
}
Task<interfaces::Table> Whatsminer::GetPSUInfo() {
    co_return unavailable();
}
Task<std::string> Whatsminer::GetProfileOverclocking() {
    co_return unavailable();
}
Task<std::string> Whatsminer::GetSystemLog() {
    co_return unavailable();
}
Task<std::string> Whatsminer::GetUptime() {
    co_return unavailable();
}
StatusTask Whatsminer::LedOff() {
    co_return unavailable();
}
StatusTask Whatsminer::LedOn() {
    co_return unavailable();
}
Task<std::vector<interfaces::Pool>> Whatsminer::Pools() {
    co_return unavailable();
}
StatusTask Whatsminer::RebootDevice() {
    co_return unavailable();
}
StatusTask Whatsminer::RebootMiner() {
    co_return unavailable();
}
StatusTask Whatsminer::StartMining() {
    co_return unavailable();
}
StatusTask Whatsminer::StopMining() {
    co_return unavailable();
}
StatusTask Whatsminer::ToggleLed() {
    co_return unavailable();
}

}  // namespace whatsminer
