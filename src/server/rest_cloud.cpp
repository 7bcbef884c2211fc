#include "server/rest_cloud.h"

namespace server {

asio::awaitable<common::Result<AuthorizationResult>> RestCloud::AuthorizationCheck(
    std::string key) {
    auto checked = co_await client_.authorizationCheck(std::move(key));
    if (!checked) {
        co_return std::unexpected(checked.error());
    }
    co_return AuthorizationResult{checked->Message, checked->WorkspaceName};
}

asio::awaitable<common::Result<CreateDeviceResult>> RestCloud::CreateDevice(std::string apiToken,
                                                                            std::string typeCode,
                                                                            std::string payload) {
    auto created =
        co_await client_.createDevice(std::move(apiToken), std::move(typeCode), std::move(payload));
    if (!created) {
        co_return std::unexpected(created.error());
    }
    co_return CreateDeviceResult{created->DeviceID, created->JWToken};
}

asio::awaitable<common::Result<MinerTypes>> RestCloud::GetMinerTypes() {
    auto types = co_await client_.getMinerTypes();
    if (!types) {
        co_return std::unexpected(types.error());
    }
    MinerTypes out;
    out.reserve(types->size());
    for (auto& type : *types) {
        out.push_back({static_cast<int>(type.ID), std::move(type.Title), std::move(type.Code)});
    }
    co_return out;
}

asio::awaitable<common::Result<RemoveDeviceResult>> RestCloud::RemoveDevice(std::string apiToken,
                                                                            std::int64_t id) {
    auto removed = co_await client_.removeDevice(std::move(apiToken), id);
    if (!removed) {
        co_return std::unexpected(removed.error());
    }
    co_return RemoveDeviceResult{removed->Message};
}

}  // namespace server
