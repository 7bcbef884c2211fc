#pragma once

// The Whatsminer driver: its own driver kind behind `Miner`, for the maker's API 2 (TCP 4028,
// writes encrypted under a token) and API 3 (TCP 4433, length-prefixed JSON, writes signed with
// a token per command). Which one a miner speaks is learnt once, from get_version's firmware
// date, the first time the driver needs it; a miner upgraded since is learnt again when its
// device is rebuilt.
//
// A collection reads through `collectionScope()`: a reader of the same miner whose requests are
// sent once per collection. Commands and the password check go to the miner every time. The
// record and its scopes share the password, the learnt API, the API 2 token (reused for its 30
// minutes, renewed once when the miner calls it stale) and the cached system log; what they share
// sits behind a lock held for a copy or an assignment, never across I/O. Operations may run on
// several tasks at once.

#include <chrono>
#include <memory>
#include <string>

#include "device/interfaces/miner.h"

namespace whatsminer {

using interfaces::ControlRequest;
using interfaces::StatusTask;
using interfaces::Task;

struct Shared;
struct Reader;
class ReplyMemo;

class Whatsminer final : public interfaces::Miner {
  public:
    Whatsminer(std::string host, int port, std::string password,
               std::chrono::nanoseconds timeoutRequest, std::chrono::nanoseconds timeoutCache,
               bool downloadLog);
    // A collection scope over `shared`.
    Whatsminer(std::shared_ptr<Shared> shared, std::shared_ptr<ReplyMemo> memo);
    ~Whatsminer() override;
    std::string family() const override { return "whatsminer"; }

    StatusTask ChangeMinerConfig(ControlRequest request) override;
    StatusTask ChangeNetworkConfig(ControlRequest request) override;
    StatusTask ChangeOverclock(ControlRequest request) override;
    StatusTask ChangePassword(ControlRequest request) override;
    Task<bool> CheckPassword() override;
    Task<bool> GetCMGStatus() override;
    Task<std::vector<interfaces::Chain>> GetChains() override;
    Task<interfaces::ChipTable> GetChips() override;
    Task<interfaces::ChipTable> GetChipsTemp() override;
    Task<bool> GetCooling() override;
    Task<std::string> GetDeviceType() override;
    Task<std::optional<std::vector<std::string>>> GetErrorCodes() override;
    Task<std::vector<std::int64_t>> GetFans() override;
    Task<std::string> GetFirmwareVersion() override;
    Task<std::string> GetKernelLog() override;
    Task<bool> GetLedInfo() override;
    Task<std::string> GetMacAddress() override;
    Task<interfaces::NetworkConfig> GetNetworkStats() override;
    Task<interfaces::Table> GetPSUInfo() override;
    Task<std::string> GetProfileOverclocking() override;
    Task<std::string> GetSystemLog() override;
    Task<std::string> GetUptime() override;
    StatusTask LedOff() override;
    StatusTask LedOn() override;
    Task<std::vector<interfaces::Pool>> Pools() override;
    StatusTask RebootDevice() override;
    StatusTask RebootMiner() override;
    StatusTask StartMining() override;
    StatusTask StopMining() override;
    StatusTask ToggleLed() override;

    std::shared_ptr<interfaces::Miner> collectionScope() override;
    void retime(std::chrono::nanoseconds request, std::chrono::nanoseconds cache) override;

    // True once get_version has shown this address to be a Whatsminer (with any API).
    bool identified() const;
    // The requests this scope sent to the miner (0 on the record itself).
    std::size_t scopeFetches() const;

  private:
    Reader reader() const;

    std::shared_ptr<Shared> shared_;
    std::shared_ptr<ReplyMemo> memo_;  // null on the record
};

std::unique_ptr<interfaces::Miner> NewWhatsminer(std::string host, int port, std::string password,
                                                 std::chrono::nanoseconds timeoutRequest,
                                                 std::chrono::nanoseconds timeoutCache,
                                                 bool downloadLog);

}  // namespace whatsminer
