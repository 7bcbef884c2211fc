#pragma once

// `ControlHandler`: the receiver of a device's command connection. A publication on the command
// channel is decoded as a command ({"action", "config"}); a known action runs in a task of its
// own through the `Device`, and its reply goes out on the device's publish channel. The commands
// of one device take turns, in the order they came; beyond `kWaitingCommands` waiting behind the
// one that runs, a command is answered with an error at once and never reaches the miner (a
// burst from the cloud would otherwise become as many requests to one miner at once). Unknown
// actions are logged and not answered.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/async.h"
#include "common/async_mutex.h"
#include "common/error.h"
#include "database/records.h"
#include "device/device.h"
#include "transport/centrifugo/client.h"
#include "transport/centrifugo/endpoint.h"
#include "transport/commands/device_store.h"
#include "transport/realtime_client.h"

namespace transport {

// Where replies are published: the device's current publish connection.
struct PublishTarget {
    std::shared_ptr<RealtimeClient> client;  // null until the publish routine has connected
    std::string channel;

    bool operator==(const PublishTarget&) const = default;
};

// Runs an action that needs nothing but the device ("led_on", "reboot", "stop_mining", ...,
// "change_miner_config", "change_overclock") and answers the driver's result; any other action
// fails with "unknown device action <action>" before the miner is asked. The cloud's commands
// and the local console's take this one path, through the handler's table of actions.
common::Task<common::Status> runDeviceOperation(device::Device& device,
                                                const interfaces::ControlRequest& command);

struct ControlHandlerSpec {
    std::shared_ptr<device::Device> Device;  // the device the commands act on
    PublishTarget Publish;
    // The device's record when the command routine started (its password kept current by the
    // handler's password changes).
    database::Device DeviceInfo;
    // Restarts the device's context (after a command moved the miner to a new address).
    std::function<common::Task<common::Status>()> Setup;
    std::shared_ptr<DeviceStore> Store;
    // The real-time server, for the one reply that outlives the device's publish connection
    // (after a restart). Null: that reply goes through the publish connection like any other.
    std::shared_ptr<centrifugo::Endpoint> ReplyEndpoint;
};

class ControlHandler : public std::enable_shared_from_this<ControlHandler> {
    struct Private {};

  public:
    // Commands that may wait for their turn behind the one that runs.
    static constexpr int kWaitingCommands = 16;

    // Command tasks run on `executor`.
    static std::shared_ptr<ControlHandler> create(asio::any_io_executor executor,
                                                  ControlHandlerSpec spec);
    ControlHandler(Private, asio::any_io_executor executor, ControlHandlerSpec spec);

    // Thread-safe: the command routine replaces the target while commands run; a reply uses
    // the target current when it is published.
    PublishTarget publishTarget() const;
    void setPublishTarget(PublishTarget target);

    // The events of the command connection and of its subscription, each logged at debug level
    // with "ControlHandler" in front; publications go to OnPublish.
    centrifugo::ClientEvents clientEvents();
    centrifugo::SubscriptionEvents subscriptionEvents();

    // A publication arrived on the command channel.
    void OnPublish(const std::string& data);

    // How many command tasks are running or waiting for their turn.
    int running() const;

  private:
    friend common::Task<common::Status> runDeviceOperation(
        device::Device& device, const interfaces::ControlRequest& command);

    // How an action runs: an action that needs nothing but the device names the device's
    // operation (its reply is the operation's result); the others are steps of the handler's
    // own (store updates, a restart, a reply of their own).
    using DeviceOperation = common::Task<common::Status> (*)(device::Device&,
                                                             const interfaces::ControlRequest&);
    using Handler = common::Task<void> (ControlHandler::*)(interfaces::ControlRequest);
    struct Action {
        DeviceOperation operation = nullptr;
        Handler handler = nullptr;
    };

    // Every action the cloud may send; OnPublish logs any other and leaves it unanswered.
    static const std::map<std::string, Action, std::less<>>& actions();

    common::Task<void> run(Action action, interfaces::ControlRequest command);
    common::Task<void> handleChangePassword(interfaces::ControlRequest command);
    // Puts the miner back on the stored password after the store refused `refused`.
    common::Task<void> restorePassword(interfaces::ControlRequest command, std::string refused);
    common::Task<void> handleChangeNetworkConfig(interfaces::ControlRequest command);
    common::Task<void> handleGetOverclockData(interfaces::ControlRequest command);

    common::Task<void> publishResult(std::string action, common::Status result);
    common::Task<void> publish(std::string text);
    common::Task<void> publishAfterRestart(std::string text);

    asio::any_io_executor executor_;
    ControlHandlerSpec spec_;
    mutable std::mutex mutex_;  // guards spec_.Publish
    std::atomic<int> running_{0};
    std::atomic<int> admitted_{0};  // commands running or waiting for their turn
    common::AsyncMutex turn_;       // one command of this device at a time
};

}  // namespace transport
