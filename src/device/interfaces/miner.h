#pragma once

// `Miner`: the one contract every firmware driver presents to the device layer. Read operations
// collect a miner's state; write operations carry out the cloud's commands.
//
// Every operation is a coroutine on the caller's executor and answers a value or an error text
// (never both). The device layer, commands, the password check and the MAC check may call one
// miner from different tasks at the same time; a driver keeps what it shares between calls
// consistent itself. The miner must outlive every operation awaited on it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/async.h"
#include "common/error.h"
#include "device/interfaces/records.h"

namespace interfaces {

template <class T>
using Task = asio::awaitable<common::Result<T>>;
using StatusTask = asio::awaitable<common::Status>;

class Miner {
  public:
    virtual ~Miner() = default;

    virtual StatusTask ChangeMinerConfig(ControlRequest request) = 0;
    virtual StatusTask ChangeNetworkConfig(ControlRequest request) = 0;
    virtual StatusTask ChangeOverclock(ControlRequest request) = 0;
    virtual StatusTask ChangePassword(ControlRequest request) = 0;
    // True when the credentials the driver was built with are accepted.
    virtual Task<bool> CheckPassword() = 0;
    // True while hashing; the device layer counts an error as true.
    virtual Task<bool> GetCMGStatus() = 0;
    virtual Task<std::vector<Chain>> GetChains() = 0;
    virtual Task<ChipTable> GetChips() = 0;
    virtual Task<ChipTable> GetChipsTemp() = 0;
    // True in liquid (immersion) cooling mode.
    virtual Task<bool> GetCooling() = 0;
    // Model name; success is what proves an address to be a supported miner.
    virtual Task<std::string> GetDeviceType() = 0;
    // No list at all (written as null) differs from an empty list.
    virtual Task<std::optional<std::vector<std::string>>> GetErrorCodes() = 0;
    // Fan speeds in RPM.
    virtual Task<std::vector<std::int64_t>> GetFans() = 0;
    virtual Task<std::string> GetFirmwareVersion() = 0;
    virtual Task<std::string> GetKernelLog() = 0;
    virtual Task<bool> GetLedInfo() = 0;
    virtual Task<std::string> GetMacAddress() = 0;
    virtual Task<NetworkConfig> GetNetworkStats() = 0;
    // An object, or null for "no table" (which is not an error).
    virtual Task<Table> GetPSUInfo() = 0;
    // JSON text describing the tuning profiles.
    virtual Task<std::string> GetProfileOverclocking() = 0;
    virtual Task<std::string> GetSystemLog() = 0;
    // As 1w 2d 3h 4m 5s.
    virtual Task<std::string> GetUptime() = 0;
    virtual StatusTask LedOff() = 0;
    virtual StatusTask LedOn() = 0;
    virtual Task<std::vector<Pool>> Pools() = 0;
    virtual StatusTask RebootDevice() = 0;
    virtual StatusTask RebootMiner() = 0;
    virtual StatusTask StartMining() = 0;
    virtual StatusTask StopMining() = 0;
    // Switches the LED on; no driver inverts the current state.
    virtual StatusTask ToggleLed() = 0;

    // The boards as the firmware counts them. Null: the firmware says nothing beyond its chains,
    // and the device layer judges from those.
    virtual Task<std::optional<BoardReport>> GetBoardReport() { co_return std::nullopt; }

    // The reader of one state collection, valid while this miner lives: the same operations,
    // with what the collection reads fetched once for all its readings. Null: the miner itself
    // serves (it keeps nothing between readings).
    virtual std::shared_ptr<Miner> collectionScope() { return nullptr; }

    // The firmware family the driver speaks to ("stock", "vnish", "braiins", ...); empty when
    // it does not tell.
    virtual std::string family() const { return {}; }

    // Takes other time-outs for the requests to come; only while no operation runs on the
    // miner (a device changing hands). Default: nothing to change.
    virtual void retime(std::chrono::nanoseconds /*request*/, std::chrono::nanoseconds /*cache*/) {}
};

}  // namespace interfaces
