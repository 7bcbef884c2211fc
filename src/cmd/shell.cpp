#include "cmd/shell.h"

#include "cmd/recovery.h"
#include "cmd/tray_menu.h"
#include "logger/logger.h"
#include "logger/stdout.h"
#include "ui/tray/desktop_tray.h"
#include "ui/tray/headless_tray.h"

namespace cmd {
namespace {

constexpr int kLoopThreads = 2;

}  // namespace

Shell::Shell(ShellOptions options, CycleSeams seams)
    : options_(std::move(options)), seams_(std::move(seams)) {}

Shell::~Shell() {
    io_.stop();
    for (auto& thread : loop_threads_) {
        thread.join();
    }
}

void Shell::run() {
    if (!tray_ && !options_.headless) {
        tray_ = tray::makeDesktopTray(io_.get_executor());
        if (!tray_) {
            logger::warning().print("No status-bar menu on this desktop; running headless");
        }
    }
    if (!tray_) {
        tray_ = std::make_unique<tray::HeadlessTray>(io_.get_executor());
    }
    if (!browser_) {
        browser_ = options_.headless
                       ? std::unique_ptr<platform::Browser>(new platform::LoggingBrowser())
                       : std::make_unique<platform::CommandBrowser>(platform::desktopOpenCommand());
    }
    tray_->run([this] { onReady(); }, [this](int signal) { onExit(signal); });
    exitProcess(1);  // run() returns only after onExit, which never returns
}

void Shell::onReady() {
    asio::co_spawn(io_, ready(), [](std::exception_ptr failure) {
        if (failure) {
            std::rethrow_exception(failure);  // out of io_context::run, into the thread's guard
        }
    });
    for (int i = 0; i < kLoopThreads; ++i) {
        loop_threads_.emplace_back([this] { guarded([this] { io_.run(); }); });
    }
}

void Shell::onExit(int signal) {
    if (signal != 0) {
        logger::info().format("Stopped by signal %d", signal);
        exitProcess(0);
    }
    exitProcess(1);
}

asio::awaitable<void> Shell::ready() {
    auto menu = initTray(*tray_, *browser_, pool_);
    logger::Println(Version);
    logger::debug().format("Cloud %s, real-time %s, web panel %s", options_.settings.cloudUrl,
                           options_.settings.realtimeUrl, options_.settings.panelUrl);
    if (store_) {
        logger::Println(store_->path());
    } else {
        auto open = [this] {
            return database::NewDatabaseConnector(options_.supportDir, "./devices.db");
        };
        store_ = co_await common::offload(pool_, std::move(open));
    }
    Cycles cycles(*store_, menu, *browser_, restart_, pool_, seams_);
    co_await cycles.runForever();
}

}  // namespace cmd
