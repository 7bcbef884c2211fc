#pragma once

// The local web service across the shell's cycles: the parts that live as long as the process
// (browser sessions, the miners' history, the seams) and the one Service of the current cycle. The
// shell calls start at the beginning of a cycle and close at its end.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "server/history_recorder.h"
#include "server/seams.h"
#include "server/service.h"
#include "server/sessions.h"

namespace server {

struct WebServiceParts {
    // The store; read when a cycle starts (the shell opens it before the first cycle).
    std::function<database::Connector*()> store;
    CloudApi* cloud = nullptr;
    DeviceLayer* devices = nullptr;
    NetworkScanner* scanner = nullptr;
    std::function<std::shared_ptr<Controller>()> controller;
    std::function<void()> requestRestart;
    std::filesystem::path logFile;
    asio::any_io_executor loop;
    std::string panelUrl;
    std::string version;
    // Where the blocking graceful shutdown waits, off the event loop.
    asio::thread_pool* blocking = nullptr;
    // How often the history takes its points: a minute, shorter only in tests.
    std::chrono::milliseconds historyStep{std::chrono::minutes(1)};
};

class WebService {
  public:
    explicit WebService(WebServiceParts parts);

    // Listens on "host:port" for this cycle; returns once it listens.
    asio::awaitable<void> start(std::string address);
    // Shuts the cycle's service down gracefully (fatal beyond 5 seconds).
    asio::awaitable<void> close();

  private:
    WebServiceParts parts_;
    Sessions sessions_;
    // Started with the first cycle; runs until the loop stops.
    std::unique_ptr<HistoryRecorder> history_;
    std::shared_ptr<RegistrationQueue> registrations_;
    std::unique_ptr<Service> current_;
};

}  // namespace server
