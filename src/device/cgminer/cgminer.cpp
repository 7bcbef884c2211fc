#include "device/cgminer/cgminer.h"

#include "device/cgminer/transports.h"
#include "logger/logger.h"
#include "logger/stdout.h"

namespace cgminer {

using interfaces::ControlRequest;
using interfaces::StatusTask;
using interfaces::Task;

Cgminer::Cgminer(asio::any_io_executor executor_, std::string host_, int port_,
                 std::string username_, std::string password, std::chrono::nanoseconds request,
                 std::chrono::nanoseconds cache)
    : host(std::move(host_)),
      port(port_),
      username(std::move(username_)),
      timeoutRequest(request),
      timeoutCache(cache),
      executor(executor_),
      // The client carries pages, REST answers and logs: logs are the largest.
      client(http::Client::create(executor_, {.timeout = request, .maxBodyBytes = kMaxLogBytes})),
      shared_(std::make_shared<SharedState>()) {
    logger::registerSecret(password);
    shared_->password = std::move(password);
    // The families' bindings refer to the record, which is neither copied nor moved.
    for (const Family* family : families()) {
        if (family->attach != nullptr) {
            familyStates_.emplace_back(family, family->attach(*this));
        }
    }
}

FamilyState* Cgminer::familyState(const Family& family) const {
    for (const auto& [owner, state] : familyStates_) {
        if (owner == &family) {
            return state.get();
        }
    }
    return nullptr;
}

void Cgminer::retime(std::chrono::nanoseconds request, std::chrono::nanoseconds cache) {
    timeoutRequest = request;
    timeoutCache = cache;
    client->setTimeout(request);
}

std::string Cgminer::password() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->password;
}

void Cgminer::setPassword(std::string password) {
    logger::registerSecret(password);
    std::lock_guard lock(shared_->mutex);
    shared_->password = std::move(password);
}

std::string Cgminer::bearerToken() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->bearerToken;
}

void Cgminer::setBearerToken(std::string token) {
    logger::registerSecret(token);
    std::lock_guard lock(shared_->mutex);
    shared_->bearerToken = std::move(token);
}

Task<std::string> Cgminer::cachedQuery(std::string key, std::function<Task<std::string>()> fetch) {
    {
        std::lock_guard lock(shared_->mutex);
        const auto found = shared_->cacheQuery.find(key);
        if (found != shared_->cacheQuery.end() &&
            found->second.ExpiredTime > std::chrono::steady_clock::now()) {
            co_return found->second.responseText;
        }
    }
    auto fetched = co_await fetch();
    if (!fetched) {
        co_return fetched;
    }
    std::lock_guard lock(shared_->mutex);
    shared_->cacheQuery[key] = {std::chrono::steady_clock::now() + timeoutCache, *fetched};
    co_return fetched;
}

// Each operation hands its slot's answer back unchanged.
StatusTask Cgminer::ChangeMinerConfig(ControlRequest r) {
    return table_.internalChangeMinerConfig(*this, std::move(r));
}
StatusTask Cgminer::ChangeNetworkConfig(ControlRequest r) {
    return table_.internalChangeNetworkConfig(*this, std::move(r));
}
StatusTask Cgminer::ChangeOverclock(ControlRequest r) {
    return table_.internalChangeOverclock(*this, std::move(r));
}
StatusTask Cgminer::ChangePassword(ControlRequest r) {
    return table_.internalChangePassword(*this, std::move(r));
}
Task<bool> Cgminer::CheckPassword() {
    return table_.internalCheckPassword(*this);
}
Task<bool> Cgminer::GetCMGStatus() {
    return table_.internalGetCMGStatus(*this);
}
Task<std::optional<interfaces::BoardReport>> Cgminer::GetBoardReport() {
    return table_.internalGetBoardReport ? table_.internalGetBoardReport(*this)
                                         : interfaces::Miner::GetBoardReport();
}
Task<std::vector<interfaces::Chain>> Cgminer::GetChains() {
    return table_.internalGetChains(*this);
}
Task<interfaces::ChipTable> Cgminer::GetChips() {
    return table_.internalGetChips(*this);
}
Task<interfaces::ChipTable> Cgminer::GetChipsTemp() {
    return table_.internalGetChipsTemp(*this);
}
Task<bool> Cgminer::GetCooling() {
    return table_.internalGetCooling(*this);
}
Task<std::string> Cgminer::GetDeviceType() {
    return table_.internalGetDeviceType(*this);
}
Task<std::optional<std::vector<std::string>>> Cgminer::GetErrorCodes() {
    return table_.internalGetErrorCodes(*this);
}
Task<std::vector<std::int64_t>> Cgminer::GetFans() {
    return table_.internalGetFans(*this);
}
Task<std::string> Cgminer::GetFirmwareVersion() {
    return table_.internalGetFirmwareVersion(*this);
}
Task<std::string> Cgminer::GetKernelLog() {
    return table_.internalGetKernelLog(*this);
}
Task<bool> Cgminer::GetLedInfo() {
    return table_.internalGetLedInfo(*this);
}
Task<std::string> Cgminer::GetMacAddress() {
    return table_.internalGetMacAddress(*this);
}
Task<interfaces::NetworkConfig> Cgminer::GetNetworkStats() {
    return table_.internalGetNetworkStats(*this);
}
Task<interfaces::Table> Cgminer::GetPSUInfo() {
    return table_.internalGetPSUInfo(*this);
}
Task<std::string> Cgminer::GetProfileOverclocking() {
    return table_.internalGetProfileOverclocking(*this);
}
Task<std::string> Cgminer::GetSystemLog() {
    return table_.internalGetSystemLog(*this);
}
Task<std::string> Cgminer::GetUptime() {
    return table_.internalGetUptime(*this);
}
StatusTask Cgminer::LedOff() {
    return table_.internalLedOff(*this);
}
StatusTask Cgminer::LedOn() {
    return table_.internalLedOn(*this);
}
Task<std::vector<interfaces::Pool>> Cgminer::Pools() {
    return table_.internalPools(*this);
}
StatusTask Cgminer::RebootDevice() {
    return table_.internalRebootDevice(*this);
}
StatusTask Cgminer::RebootMiner() {
    return table_.internalRebootMiner(*this);
}
StatusTask Cgminer::StartMining() {
    return table_.internalStartMining(*this);
}
StatusTask Cgminer::StopMining() {
    logger::Println("StopMining");
    return table_.internalStopMining(*this);
}
StatusTask Cgminer::ToggleLed() {
    return table_.internalToggleLed(*this);
}

std::shared_ptr<Cgminer> newRecord(asio::any_io_executor executor, std::string host, int port,
                                   std::string username, std::string password,
                                   std::chrono::nanoseconds timeoutRequest,
                                   std::chrono::nanoseconds timeoutCache) {
    auto miner = std::make_shared<Cgminer>(executor, std::move(host), port, std::move(username),
                                           std::move(password), timeoutRequest, timeoutCache);
    // The bindings hold the record by reference: the record owns them and outlives every call.
    Cgminer& self = *miner;
    miner->sendApiCommand = [&self](std::string command, Json parameters) {
        return exchangeApiCommand(self.host, self.port, self.timeoutRequest, std::move(command),
                                  std::move(parameters));
    };
    miner->sendReadCGminerCommand = [&self](std::string command, Json parameters) {
        return decodedCommand(self.sendApiCommand, std::move(command), std::move(parameters));
    };
    miner->sendFactoryWriteCommand = [&self](std::string path, std::string method, Json body) {
        return cgminerRequestFactory(self, std::move(path), std::move(method), std::move(body));
    };
    miner->setTable(families().back()->column());
    return miner;
}

asio::awaitable<std::shared_ptr<Cgminer>> NewCGMiner(std::string host, int port,
                                                     std::string username, std::string password,
                                                     std::chrono::nanoseconds timeoutRequest,
                                                     std::chrono::nanoseconds timeoutCache) {
    auto executor = co_await asio::this_coro::executor;
    auto miner = newRecord(executor, std::move(host), port, std::move(username),
                           std::move(password), timeoutRequest, timeoutCache);
    co_await setupFuncsByDeviceType(*miner);
    co_return miner;
}

}  // namespace cgminer
