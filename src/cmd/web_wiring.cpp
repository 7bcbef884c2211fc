#include "cmd/web_wiring.h"

#include <cstdlib>

#include "cmd/controller_wiring.h"
#include "cmd/shell.h"
#include "logger/logger.h"
#include "platform/build_config.h"
#include "server/device_layer.h"
#include "server/port_scanner.h"
#include "transport/rest/api_client.h"

namespace cmd {

WebWiring::WebWiring(std::filesystem::path logFile, platform::BuildSettings settings)
    : logFile_(std::move(logFile)), settings_(std::move(settings)) {}

WebWiring::~WebWiring() = default;

void WebWiring::plugInto(CycleSeams& seams) {
    seams.startServer = [this](const std::string& address) { return web_->start(address); };
    seams.closeServer = [this] { return web_->close(); };
}

namespace {

// A test's shorter step of the history (VETRA_TEST_HISTORY_STEP_MS), else a minute.
std::chrono::milliseconds historyStep() {
    const char* text = std::getenv("VETRA_TEST_HISTORY_STEP_MS");
    const auto ms = text != nullptr ? std::atoll(text) : 0;
    if (ms <= 0) {
        return std::chrono::minutes(1);
    }
    logger::warning().format("VETRA_TEST_HISTORY_STEP_MS %d: the history takes a point every %d ms",
                             ms, ms);
    return std::chrono::milliseconds(ms);
}

}  // namespace

void WebWiring::attach(Shell& shell, const ControllerWiring& controllers) {
    const auto cloudSettings = transport::cloudSettingsFrom(settings_);
    if (!cloudSettings) {
        logger::fatal().print(cloudSettings.error());
    }
    cloud_ = std::make_unique<transport::ApiClient>(
        cloudSettings->baseUrl, transport::makeCloudHttp(shell.executor(), *cloudSettings));
    devices_ = std::make_unique<server::EnvironmentDeviceLayer>(
        device::Environment{.probePassword = settings_.probePassword,
                            .workerVersion = platform::build::kVersion,
                            .blocking = &shell.pool()});
    scanner_ = std::make_unique<server::PortScanner>();
    web_ = std::make_unique<server::WebService>(
        server::WebServiceParts{.store = [&shell] { return shell.store(); },
                                .cloud = cloud_.get(),
                                .devices = devices_.get(),
                                .scanner = scanner_.get(),
                                .controller = [&controllers] { return controllers.current(); },
                                .requestRestart = [&shell] { shell.restartChannel().send(true); },
                                .logFile = logFile_,
                                .loop = shell.executor(),
                                .panelUrl = settings_.panelUrl,
                                .version = platform::build::kVersion,
                                .blocking = &shell.pool(),
                                .historyStep = historyStep()});
}

}  // namespace cmd
