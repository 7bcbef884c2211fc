#include "server/web_service.h"

#include "server/console_files.h"
#include "server/registration_queue.h"

namespace server {

WebService::WebService(WebServiceParts parts)
    : parts_(std::move(parts)),
      registrations_(std::make_shared<RegistrationQueue>(parts_.loop, RegistrationOptions{})) {}

asio::awaitable<void> WebService::start(std::string address) {
    if (!history_) {
        history_ =
            std::make_unique<HistoryRecorder>(parts_.store, parts_.blocking, parts_.historyStep);
        auto reports = [controller = parts_.controller]() -> std::optional<LiveReport> {
            const auto current = controller ? controller() : nullptr;
            if (!current) {
                return std::nullopt;
            }
            return current->Live();
        };
        asio::co_spawn(parts_.loop, history_->run(std::move(reports)), asio::detached);
    }
    Dependencies deps{.store = parts_.store(),
                      .cloud = parts_.cloud,
                      .devices = parts_.devices,
                      .scanner = parts_.scanner,
                      .controller = parts_.controller,
                      .requestRestart = parts_.requestRestart,
                      .logFile = parts_.logFile,
                      .loop = parts_.loop,
                      .sessions = &sessions_,
                      .consoleFiles = consoleFiles(),
                      .panelUrl = parts_.panelUrl,
                      .version = parts_.version,
                      .history = history_.get(),
                      .registrations = registrations_,
                      .blocking = parts_.blocking};
    current_ = std::make_unique<Service>(std::move(deps));
    current_->Run(address);
    co_return;
}

asio::awaitable<void> WebService::close() {
    if (!current_) {
        co_return;
    }
    auto closing = std::move(current_);
    auto shutDown = [&closing] { closing->Close(); };
    co_await common::offload(*parts_.blocking, std::move(shutDown));
}

}  // namespace server
