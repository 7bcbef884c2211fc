#include "cmd/controller_wiring.h"

#include <cstdlib>

#include "cmd/shell.h"
#include "common/go_format.h"
#include "controller/arp_search.h"
#include "controller/device_controller.h"
#include "device/construction.h"
#include "logger/logger.h"
#include "server/device_layer.h"
#include "transport/centrifugo/endpoint.h"
#include "transport/commands/control_handler.h"
#include "transport/rest/api_client.h"

namespace cmd {
namespace {

const char* environmentValue(const char* name) {
    return std::getenv(name);
}

class ServerController final : public server::Controller {
  public:
    explicit ServerController(std::shared_ptr<controller::DeviceController> controller)
        : controller_(std::move(controller)) {}

    asio::awaitable<common::Status> AddDevice(std::int64_t id,
                                              std::shared_ptr<device::Device> built) override {
        auto added = co_await controller_->AddDevice(id, std::move(built));
        if (!added && controller_->closed()) {
            co_return common::fail(server::kControllerClosed);
        }
        co_return added;
    }
    asio::awaitable<void> RemoveDevice(std::int64_t id) override {
        return controller_->RemoveDevice(id);
    }
    asio::awaitable<common::Status> RestartDeviceByID(std::int64_t id) override {
        return controller_->RestartDeviceByID(id);
    }
    asio::awaitable<common::Status> RunCommand(std::int64_t id,
                                               interfaces::ControlRequest command) override {
        const auto context = controller_->contextByID(id);
        if (!context) {
            co_return common::fail(common::Sprintf("no managed miner with id %d", id));
        }
        const auto device = context->run().device;
        if (!device) {
            co_return common::fail(
                "the miner's driver is not running: it has not been reached yet");
        }
        auto operation = transport::runDeviceOperation(*device, command);
        co_return co_await std::move(operation);
    }
    server::LiveReport Live() const override { return controller_->liveReport(); }

  private:
    std::shared_ptr<controller::DeviceController> controller_;
};

}  // namespace

ControllerWiring::ControllerWiring(platform::BuildSettings settings)
    : settings_(std::move(settings)) {}

void ControllerWiring::plugInto(CycleSeams& seams) {
    seams.startController = [this](const database::Config& settings) { return start(settings); };
    seams.closeController = [this]() -> asio::awaitable<void> {
        if (const auto current = current_.load()) {
            current->Close();
        }
        co_return;
    };
}

void ControllerWiring::attach(Shell& shell) {
    shell_ = &shell;
    auto realtimeSettings = transport::centrifugo::realtimeSettingsFrom(settings_);
    if (!realtimeSettings) {
        logger::fatal().print(realtimeSettings.error());
    }
    auto endpoint = transport::centrifugo::Endpoint::create(shell.executor(), *realtimeSettings,
                                                            settings_.caFile);
    if (!endpoint) {
        logger::fatal().print(endpoint.error());
    }
    const auto cloudSettings = transport::cloudSettingsFrom(settings_);
    if (!cloudSettings) {
        logger::fatal().print(cloudSettings.error());
    }
    auto rest = std::make_shared<transport::ApiClient>(
        cloudSettings->baseUrl, transport::makeCloudHttp(shell.executor(), *cloudSettings));
    transport_ = std::make_shared<transport::TransportServer>(*endpoint, std::move(rest));
    if (const auto scale = controller::testTimeScale(environmentValue)) {
        logger::warning().format(
            "VETRA_TEST_TIME_SCALE %v: fixed waits of the device routines "
            "are scaled for tests",
            *scale);
    }
}

asio::awaitable<void> ControllerWiring::start(database::Config settings) {
    device::Environment environment{.probePassword = settings_.probePassword,
                                    .workerVersion = Version,
                                    .blocking = &shell_->pool()};
    controller::Dependencies dependencies{
        .executor = shell_->executor(),
        .deviceLoop = [&loops = shell_->loops()] { return loops.next(); },
        .blocking = &shell_->pool(),
        .store = shell_->store(),
        .transport = transport_,
        .newDevice =
            [environment](std::string address, std::string user, std::string password,
                          std::int64_t id, device::ConfigDevice config) {
                return device::NewDevice(environment, std::move(address), std::move(user),
                                         std::move(password), id, config);
            },
        .arpSearch = controller::macSearchFromEnvironment(environmentValue),
        .liveRecords = liveRecords_,
        .timing = controller::timingFromEnvironment(environmentValue),
    };
    auto made = controller::newController(std::move(dependencies), settings);
    current_.store(made);
    co_await made->Run();
}

std::shared_ptr<server::Controller> ControllerWiring::current() const {
    auto current = current_.load();
    return current ? std::make_shared<ServerController>(std::move(current)) : nullptr;
}

}  // namespace cmd
