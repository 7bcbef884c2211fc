#pragma once

// The command handler of a device's command connection, as the command routine sees it: built
// through the cloud link (ServerTransport::NewControlHandler) from what the routine knows, and
// told when the publish routine has a newer connection to answer through.

#include <functional>
#include <memory>

#include "common/async.h"
#include "common/error.h"
#include "controller/device_context.h"
#include "database/records.h"
#include "device/device.h"

namespace controller {

// Restarts the device's context; the handler runs it for a command that moved the miner.
using SetupOperation = std::function<asio::awaitable<common::Status>()>;

struct ControlHandlerSpec {
    std::shared_ptr<device::Device> device;  // the device the commands act on
    PublishTarget publish;                   // where replies go (may still be empty)
    database::Device deviceInfo;             // the record when the command routine started
    SetupOperation setup;
};

class CommandHandler {
  public:
    virtual ~CommandHandler() = default;
    // The connection and channel the handler answers through. Thread-safe.
    virtual PublishTarget publishTarget() const = 0;
    virtual void setPublishTarget(PublishTarget target) = 0;
};

}  // namespace controller
