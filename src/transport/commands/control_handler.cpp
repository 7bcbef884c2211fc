#include "transport/commands/control_handler.h"

#include <exception>
#include <nlohmann/json.hpp>

#include "common/go_format.h"
#include "logger/logger.h"
#include "logger/stdout.h"
#include "transport/commands/replies.h"
#include "transport/realtime_connection.h"

namespace transport {

namespace {

using interfaces::ControlRequest;

void rethrow(std::exception_ptr error) {
    if (error) {
        std::rethrow_exception(error);
    }
}

// "config"."<key>" when it is a text.
std::optional<std::string> configText(const ControlRequest& command, const char* key) {
    if (!command.Config.is_object()) {
        return std::nullopt;
    }
    auto it = command.Config.find(key);
    if (it == command.Config.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

// A credential a command carries is masked in every line from the moment it arrives.
void registerCommandSecrets(const ControlRequest& command) {
    if (!command.Config.is_object()) {
        return;
    }
    for (const auto& [key, value] : command.Config.items()) {
        const bool credential = key == "current" || key == "new" || key == "confirm";
        if (credential && value.is_string()) {
            logger::registerSecret(value.get_ref<const std::string&>());
        }
    }
}

// Four decimal numbers 0..255 separated by dots and nothing else (inet_pton's form).
bool isDottedIPv4(const std::string& text) {
    boost::system::error_code error;
    asio::ip::make_address_v4(text, error);
    return !error;
}

}  // namespace

common::Task<common::Status> runDeviceOperation(device::Device& device,
                                                const ControlRequest& command) {
    const auto& table = ControlHandler::actions();
    const auto found = table.find(command.Action);
    if (found == table.end() || found->second.operation == nullptr) {
        co_return common::fail("unknown device action " + command.Action);
    }
    // (g++ 12: the coroutine is made first and awaited by name, never inside co_await.)
    auto operation = found->second.operation(device, command);
    co_return co_await std::move(operation);
}

std::shared_ptr<ControlHandler> ControlHandler::create(asio::any_io_executor executor,
                                                       ControlHandlerSpec spec) {
    return std::make_shared<ControlHandler>(Private{}, std::move(executor), std::move(spec));
}

ControlHandler::ControlHandler(Private, asio::any_io_executor executor, ControlHandlerSpec spec)
    : executor_(std::move(executor)), spec_(std::move(spec)) {}

PublishTarget ControlHandler::publishTarget() const {
    std::lock_guard lock(mutex_);
    return spec_.Publish;
}

void ControlHandler::setPublishTarget(PublishTarget target) {
    std::lock_guard lock(mutex_);
    spec_.Publish = std::move(target);
}

int ControlHandler::running() const {
    return running_.load();
}

centrifugo::ClientEvents ControlHandler::clientEvents() {
    return centrifugo::ClientEvents{
        .onConnect =
            [](const centrifugo::ConnectEvent& event) {
                logger::debug().format("ControlHandler Connected to ws server with ID %s",
                                       event.clientId);
            },
        .onDisconnect =
            [](const centrifugo::DisconnectEvent& event) {
                logger::debug().format("ControlHandler Disconnected from ws server: %s",
                                       event.reason);
            },
        .onError =
            [](const centrifugo::ErrorEvent& event) {
                logger::debug().format("ControlHandler Error: %s", event.message);
            },
    };
}

centrifugo::SubscriptionEvents ControlHandler::subscriptionEvents() {
    return centrifugo::SubscriptionEvents{
        .onPublication =
            [weak = weak_from_this()](const centrifugo::PublicationEvent& event) {
                if (auto self = weak.lock()) {
                    self->OnPublish(event.data);
                }
            },
        .onSubscribed =
            [](const centrifugo::SubscribedEvent& event) {
                logger::debug().format(
                    "ControlHandler Subscribed on channel %s, resubscribed: %v, recovered: %v",
                    event.channel, event.resubscribed, event.recovered);
            },
        .onSubscriptionFailed =
            [](const centrifugo::SubscriptionFailedEvent& event) {
                logger::debug().format("ControlHandler Subscribed on channel %s failed, error: %s",
                                       event.channel, event.error);
            },
    };
}

namespace {

// The device's operations as table entries: those that take the command, and those that do not.
template <common::Task<common::Status> (device::Device::*operation)()>
common::Task<common::Status> plain(device::Device& device, const ControlRequest&) {
    return (device.*operation)();
}
template <common::Task<common::Status> (device::Device::*operation)(ControlRequest)>
common::Task<common::Status> withCommand(device::Device& device, const ControlRequest& command) {
    return (device.*operation)(command);
}

}  // namespace

const std::map<std::string, ControlHandler::Action, std::less<>>& ControlHandler::actions() {
    using device::Device;
    static const std::map<std::string, Action, std::less<>> table = {
        {"restart_mining", {.operation = &plain<&Device::RebootMiner>}},
        {"start_mining", {.operation = &plain<&Device::StartMining>}},
        {"stop_mining", {.operation = &plain<&Device::StopMining>}},
        {"reboot", {.operation = &plain<&Device::RebootDevice>}},
        {"toggle_led", {.operation = &plain<&Device::ToggleLed>}},
        {"led_on", {.operation = &plain<&Device::LedOn>}},
        {"led_off", {.operation = &plain<&Device::LedOff>}},
        {"change_miner_config", {.operation = &withCommand<&Device::ChangeMinerConfig>}},
        {"change_overclock", {.operation = &withCommand<&Device::ChangeOverclock>}},
        {"change_password", {.handler = &ControlHandler::handleChangePassword}},
        {"change_network_config", {.handler = &ControlHandler::handleChangeNetworkConfig}},
        {"get_overclock_data", {.handler = &ControlHandler::handleGetOverclockData}},
    };
    return table;
}

void ControlHandler::OnPublish(const std::string& data) {
    ControlRequest command;
    try {
        command = nlohmann::json::parse(data).get<ControlRequest>();
    } catch (const nlohmann::json::exception& error) {
        logger::debug().print(error.what());
        command = {};
    }
    registerCommandSecrets(command);
    logger::debug().print("ControlHandler command ", command.Action);
    const auto found = actions().find(command.Action);
    if (found == actions().end()) {
        logger::debug().format("Bad action %s", command.Action);
        return;
    }
    ++running_;
    if (admitted_.fetch_add(1) > kWaitingCommands) {
        --admitted_;
        auto refusal = [](std::shared_ptr<ControlHandler> self,
                          std::string action) -> common::Task<void> {
            auto reply = self->publishResult(
                action, common::fail("too many commands are waiting for this miner (" +
                                     std::to_string(kWaitingCommands) +
                                     "); this one was not sent, try again when they have run"));
            co_await std::move(reply);
            --self->running_;
        }(shared_from_this(), command.Action);
        asio::co_spawn(executor_, std::move(refusal), rethrow);
        return;
    }
    auto task = [](std::shared_ptr<ControlHandler> self, Action action,
                   ControlRequest command) -> common::Task<void> {
        {
            auto turn = co_await self->turn_.scoped_lock();
            auto running = self->run(action, std::move(command));
            co_await std::move(running);
        }
        --self->admitted_;
        --self->running_;
    }(shared_from_this(), found->second, std::move(command));
    asio::co_spawn(executor_, std::move(task), rethrow);
}

common::Task<void> ControlHandler::run(Action action, ControlRequest command) {
    if (action.handler != nullptr) {
        auto step = ((*this).*action.handler)(std::move(command));
        co_await std::move(step);
        co_return;
    }
    auto operation = action.operation(*spec_.Device, command);
    auto result = co_await std::move(operation);
    auto reply = publishResult(command.Action, std::move(result));
    co_await std::move(reply);
}

common::Task<void> ControlHandler::handleChangePassword(ControlRequest command) {
    auto operation = spec_.Device->ChangePassword(command);
    auto changed = co_await std::move(operation);
    if (!changed) {
        {
            auto reply = publishResult(command.Action, std::move(changed));
            co_await std::move(reply);
        }
        co_return;
    }
    const auto password = configText(command, "new");
    if (!password) {
        {
            auto reply = publishResult(command.Action, common::fail("password is not a string"));
            co_await std::move(reply);
        }
        co_return;
    }
    auto store =
        spec_.Store->ChangeDevicePassword(spec_.Device->GetID(), spec_.DeviceInfo.User, *password);
    auto stored = co_await std::move(store);
    if (stored) {
        spec_.DeviceInfo.Password = *password;
    } else {
        // The next start builds the driver from the store: a miner left on the new password
        // would refuse it from then on.
        auto restoring = restorePassword(command, *password);
        co_await std::move(restoring);
    }
    {
        auto reply = publishResult(command.Action, std::move(stored));
        co_await std::move(reply);
    }
}

common::Task<void> ControlHandler::restorePassword(ControlRequest command, std::string refused) {
    command.Config["current"] = std::move(refused);
    command.Config["new"] = spec_.DeviceInfo.Password;
    command.Config["confirm"] = spec_.DeviceInfo.Password;
    auto operation = spec_.Device->ChangePassword(std::move(command));
    auto restored = co_await std::move(operation);
    if (!restored) {
        logger::error().print(
            "change_password: the store kept the old password and the miner keeps the new "
            "password:",
            restored.error());
    }
}

common::Task<void> ControlHandler::handleChangeNetworkConfig(ControlRequest command) {
    // The new address is checked before the miner is asked, and stored only once the miner took
    // the change: anything but a dotted IPv4 address (a host name, a forged log line) would be
    // stored as the device's address and the device rebuilt at it, out of the cloud's reach.
    const auto ip = configText(command, "ip");
    if (!ip) {
        {
            auto reply = publishResult(command.Action, common::fail("ip is not a string"));
            co_await std::move(reply);
        }
        co_return;
    }
    if (!ip->empty() && !isDottedIPv4(*ip)) {
        {
            auto reply =
                publishResult(command.Action, common::fail("ip is not a dotted IPv4 address"));
            co_await std::move(reply);
        }
        co_return;
    }
    auto operation = spec_.Device->ChangeNetworkConfig(command);
    auto changed = co_await std::move(operation);
    // A change the miner refused moves nothing; an empty address (DHCP) leaves the address to
    // the tracking routine, which follows the miner by its MAC address.
    if (!changed || ip->empty() || *ip == spec_.Device->GetIP()) {
        {
            auto reply = publishResult(command.Action, std::move(changed));
            co_await std::move(reply);
        }
        co_return;
    }
    auto store = spec_.Store->UpdateDeviceIP(spec_.Device->GetID(), *ip);
    auto stored = co_await std::move(store);
    if (!stored) {
        logger::Println("database.UpdateDeviceIP", stored.error());
        {
            auto reply = publishResult(command.Action, std::move(stored));
            co_await std::move(reply);
        }
        co_return;
    }
    auto setup = spec_.Setup();
    auto restarted = co_await std::move(setup);
    if (!restarted) {
        logger::Println(" h.Setup()", restarted.error());
        logger::error().print(common::Sprintf("Error %s", command.Action), restarted.error());
    }
    // This context's publish connection closes with the restart.
    {
        auto reply =
            publishAfterRestart(actionReply(command.Action, restarted, spec_.Device->GetID()));
        co_await std::move(reply);
    }
}

common::Task<void> ControlHandler::handleGetOverclockData(ControlRequest) {
    auto operation = spec_.Device->GetProfileOverclocking();
    auto profile = co_await std::move(operation);
    if (!profile) {
        logger::error().print(common::Sprintf("Error %s", "get_Overclock_data"), profile.error());
        {
            auto reply = publish(overclockErrorReply(profile.error(), spec_.Device->GetID()));
            co_await std::move(reply);
        }
        co_return;
    }
    {
        auto reply = publish(overclockReply(*profile, spec_.Device->GetID()));
        co_await std::move(reply);
    }
}

common::Task<void> ControlHandler::publishResult(std::string action, common::Status result) {
    if (!result) {
        logger::error().print(common::Sprintf("Error %s", action), result.error());
    }
    {
        auto reply = publish(actionReply(action, result, spec_.Device->GetID()));
        co_await std::move(reply);
    }
}

common::Task<void> ControlHandler::publish(std::string text) {
    const auto target = publishTarget();
    if (!target.client) {
        logger::error().print("Error Publish", common::Error{"no publish connection"});
        co_return;
    }
    auto sending = target.client->Publish(target.channel, std::move(text));
    auto sent = co_await std::move(sending);
    if (!sent) {
        logger::error().print("Error Publish", sent.error());
    }
}

common::Task<void> ControlHandler::publishAfterRestart(std::string text) {
    if (!spec_.ReplyEndpoint) {
        {
            auto reply = publish(std::move(text));
            co_await std::move(reply);
        }
        co_return;
    }
    RealtimeConnection client(executor_, spec_.ReplyEndpoint, spec_.DeviceInfo.JWToken, {});
    auto connecting = client.Connect();
    auto connected = co_await std::move(connecting);
    if (connected) {
        const std::string channel = "public:miners#" + spec_.DeviceInfo.TokenKey;
        auto sending = client.Publish(channel, std::move(text));
        connected = co_await std::move(sending);
    }
    if (!connected) {
        logger::error().print("Error Publish", connected.error());
    }
    auto closing = client.Close();
    co_await std::move(closing);
}

}  // namespace transport
