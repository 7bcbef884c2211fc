#include "server/rest_cloud.h"

namespace server {

asio::awaitable<common::Result<AuthorizationResult>> RestCloud::AuthorizationCheck(
    std::string key) {
    co_return co_await client_.authorizationCheck(std::move(key));
}

asio::awaitable<TokenCheck> RestCloud::CheckToken(std::string key) {
    co_return co_await client_.checkToken(std::move(key));
}

asio::awaitable<common::Result<CreateDeviceResult>> RestCloud::CreateDevice(std::string apiToken,
                                                                            std::string typeCode,
                                                                            std::string payload) {
    co_return co_await client_.createDevice(std::move(apiToken), std::move(typeCode),
                                            std::move(payload));
}

asio::awaitable<common::Result<MinerTypes>> RestCloud::GetMinerTypes() {
    co_return co_await client_.getMinerTypes();
}

asio::awaitable<common::Result<RemoveDeviceResult>> RestCloud::RemoveDevice(std::string apiToken,
                                                                            std::int64_t id) {
    co_return co_await client_.removeDevice(std::move(apiToken), id);
}

}  // namespace server
