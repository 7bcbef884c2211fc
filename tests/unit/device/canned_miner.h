/*
 * Implements the miner interface with coroutines that return a public field each, so a test
 * scripts a device by assigning values or errors before or between calls. Queries have their own
 * fields, while the commands share a single status. Two hooks mark the ends of a collection, which
 * works only while the collecting code asks for the firmware first and the mining state last.
 */
#pragma once

// A driver whose every answer is a field the test sets: the placeholder's answers by default,
// or a failure. It stands in for a miner state the simulated farm cannot produce (a stopped
// stock miner still reports mining) and counts the collections it sees.

#include <atomic>
#include <chrono>
#include <functional>

#include "common/error.h"
#include "device/interfaces/miner.h"

namespace device_test {

using interfaces::ControlRequest;
using interfaces::StatusTask;
using interfaces::Task;

class CannedMiner : public interfaces::Miner {
  public:
    // Each field holds either a value or an error, and answering does not use it up: the same
    // answer is given until the test assigns another.
    common::Result<std::string> firmware = "0.0.1";
    common::Result<std::vector<interfaces::Chain>> chains = std::vector<interfaces::Chain>{};
    common::Result<std::string> deviceType = "Mock";
    common::Result<std::string> mac = "C8:11:16:00:1A:7E";
    common::Result<std::string> uptime = "4m 13s";
    common::Result<std::vector<interfaces::Pool>> pools = std::vector<interfaces::Pool>{};
    common::Result<interfaces::ChipTable> chips = interfaces::ChipTable{};
    common::Result<interfaces::ChipTable> chipsTemp = interfaces::ChipTable{};
    common::Result<bool> led = false;
    common::Result<bool> cooling = false;
    common::Result<interfaces::NetworkConfig> network = interfaces::NetworkConfig{};
    common::Result<std::string> kernelLog = "kernel";
    common::Result<std::string> systemLog = "system";
    // A list that is present but empty, which differs from an optional without a list.
    common::Result<std::optional<std::vector<std::string>>> errorCodes =
        std::optional(std::vector<std::string>{});
    common::Result<std::vector<std::int64_t>> fans = std::vector<std::int64_t>{};
    common::Result<interfaces::Table> psu = interfaces::Table::object();
    common::Result<bool> mining = true;
    common::Result<bool> passwordAccepted = true;
    common::Result<std::string> profiles = std::string("{}");
    // The one answer to every command. Setting an error here makes them all fail together.
    // Commands ignore their request and change no field, so mining stays true after StopMining
    // unless the test sets it.
    common::Status command = common::ok();

    // Called at the start and the end of every collection (the firmware read comes first and
    // the mining state last); may suspend, so collections can be made to overlap.
    std::function<asio::awaitable<void>()> onCollectionStart;
    // Unlike the start hook this one is a plain function and cannot suspend. Either may be left
    // unset, as both are tested before the call.
    std::function<void()> onCollectionEnd;
    // Atomic so that collections running on several threads can be counted.
    std::atomic<int> macQuestions{0};

    StatusTask ChangeMinerConfig(ControlRequest) override { co_return command; }
    StatusTask ChangeNetworkConfig(ControlRequest) override { co_return command; }
    StatusTask ChangeOverclock(ControlRequest) override { co_return command; }
    StatusTask ChangePassword(ControlRequest) override { co_return command; }
    Task<bool> CheckPassword() override { co_return passwordAccepted; }
    Task<bool> GetCMGStatus() override {
        // The hook runs before the field is read, so a value it assigns to mining is already part
        // of this answer.
        if (onCollectionEnd) {
            onCollectionEnd();
        }
        co_return mining;
    }
    Task<std::vector<interfaces::Chain>> GetChains() override { co_return chains; }
    Task<interfaces::ChipTable> GetChips() override { co_return chips; }
    Task<interfaces::ChipTable> GetChipsTemp() override { co_return chipsTemp; }
    Task<bool> GetCooling() override { co_return cooling; }
    Task<std::string> GetDeviceType() override { co_return deviceType; }
    Task<std::optional<std::vector<std::string>>> GetErrorCodes() override { co_return errorCodes; }
    Task<std::vector<std::int64_t>> GetFans() override { co_return fans; }
    Task<std::string> GetFirmwareVersion() override {
        if (onCollectionStart) {
            // The collection waits here for as long as the hook suspends. firmware is read
            // afterwards, so a change made during the wait is seen.
            co_await onCollectionStart();
        }
        co_return firmware;
    }
    Task<std::string> GetKernelLog() override { co_return kernelLog; }
    Task<bool> GetLedInfo() override { co_return led; }
    Task<std::string> GetMacAddress() override {
        // Counted before answering, so a question answered with an error counts too.
        ++macQuestions;
        co_return mac;
    }
    Task<interfaces::NetworkConfig> GetNetworkStats() override { co_return network; }
    Task<interfaces::Table> GetPSUInfo() override { co_return psu; }
    Task<std::string> GetProfileOverclocking() override { co_return profiles; }
    Task<std::string> GetSystemLog() override { co_return systemLog; }
    Task<std::string> GetUptime() override { co_return uptime; }
    StatusTask LedOff() override { co_return command; }
    StatusTask LedOn() override { co_return command; }
    Task<std::vector<interfaces::Pool>> Pools() override { co_return pools; }
    StatusTask RebootDevice() override { co_return command; }
    StatusTask RebootMiner() override { co_return command; }
    StatusTask StartMining() override { co_return command; }
    StatusTask StopMining() override { co_return command; }
    StatusTask ToggleLed() override { co_return command; }
};

}  // namespace device_test
