#include "transport/commands/device_store.h"

#include "database/connector.h"

namespace transport {

namespace {

class ConnectorStore final : public DeviceStore {
  public:
    ConnectorStore(database::Connector& connector, asio::thread_pool& blocking)
        : connector_(connector), blocking_(blocking) {}

    common::Task<common::Status> ChangeDevicePassword(std::int64_t id, std::string user,
                                                      std::string password) override {
        auto* connector = &connector_;
        auto work = [=] { return connector->ChangeDevicePassword(id, user, password); };
        co_return co_await common::offload(blocking_, std::move(work));
    }

    common::Task<common::Status> UpdateDeviceIP(std::int64_t id, std::string ip) override {
        auto* connector = &connector_;
        auto work = [=] { return connector->UpdateDeviceIP(id, ip); };
        co_return co_await common::offload(blocking_, std::move(work));
    }

  private:
    database::Connector& connector_;
    asio::thread_pool& blocking_;
};

}  // namespace

std::shared_ptr<DeviceStore> connectorStore(database::Connector& connector,
                                            asio::thread_pool& blocking) {
    return std::make_shared<ConnectorStore>(connector, blocking);
}

}  // namespace transport
