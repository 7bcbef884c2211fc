#pragma once

// The two store updates a command can make, as the command handler needs them: asynchronous,
// so that a handler never blocks the event loop.

#include <cstdint>
#include <memory>
#include <string>

#include "common/async.h"
#include "common/error.h"

namespace database {
class Connector;
}

namespace transport {

class DeviceStore {
  public:
    virtual ~DeviceStore() = default;
    virtual common::Task<common::Status> ChangeDevicePassword(std::int64_t id, std::string user,
                                                              std::string password) = 0;
    virtual common::Task<common::Status> UpdateDeviceIP(std::int64_t id, std::string ip) = 0;
};

// The agent's store; each statement runs on `blocking`. Both must outlive the store object.
std::shared_ptr<DeviceStore> connectorStore(database::Connector& connector,
                                            asio::thread_pool& blocking);

}  // namespace transport
