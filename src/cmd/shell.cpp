#include "cmd/shell.h"

#include "cmd/recovery.h"
#include "cmd/tray_menu.h"
#include "logger/logger.h"
#include "logger/stdout.h"
#include "ui/tray/desktop_tray.h"
#include "ui/tray/headless_tray.h"

namespace cmd {
namespace {

// Devices a loop takes before the next loop takes any. A loop busy with many devices wakes for
// several of their exchanges at a time; the same farm dealt over every loop from the first
// device woke each loop's thread for every exchange (bench/farm, N = 1,000 on fifteen loops:
// 19.6 % of one core dealt in turn, 11.5-14.4 % filled). Five hundred stock miners keep a loop
// under a tenth of a core.
constexpr std::size_t kDevicesPerLoop = 500;

}  // namespace

Shell::Shell(ShellOptions options, CycleSeams seams)
    : options_(std::move(options)),
      seams_(std::move(seams)),
      loops_(options_.eventLoops != 0 ? options_.eventLoops : common::EventLoops::defaultCount(),
             kDevicesPerLoop) {}

Shell::~Shell() {
    loops_.stop();
}

void Shell::run() {
    if (!tray_ && !options_.headless) {
        tray_ = tray::makeDesktopTray(executor());
        if (!tray_) {
            logger::warning().print("No status-bar menu on this desktop; running headless");
        }
    }
    if (!tray_) {
        tray_ = std::make_unique<tray::HeadlessTray>(executor());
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
    asio::co_spawn(executor(), ready(), [](std::exception_ptr failure) {
        if (failure) {
            std::rethrow_exception(failure);  // out of io_context::run, into the thread's guard
        }
    });
    loops_.start([](std::function<void()> run) { guarded(std::move(run)); });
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
    logger::debug().format("%d event loops", loops_.size());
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
