#include "cmd/tray_menu.h"

#include <boost/asio/experimental/parallel_group.hpp>

#include "logger/logger.h"
#include "ui/tray/icon.h"

namespace cmd {

TrayMenu initTray(tray::Tray& tray, platform::Browser& browser, asio::thread_pool& pool) {
    tray.setTemplateIcon(tray::Icon());
    tray.setTooltip("VETRA HUB - control and monitoring");
    auto& add = tray.addMenuItem("Add", "add miner");
    auto& list = tray.addMenuItem("Show miners", "Show miners");
    auto& logs = tray.addMenuItem("Show logs", "Show logs");
    tray.addSeparator();
    auto& quit = tray.addMenuItem("Quit", "Quit the whole app");
    return TrayMenu(tray, browser, pool, add, list, logs, quit);
}

asio::awaitable<void> TrayMenu::openPage(int port, const char* path) {
    const auto url = "http://127.0.0.1:" + std::to_string(port) + path;
    auto open = [&] { return browser_.open(url); };
    const auto opened = co_await common::offload(pool_, std::move(open));
    if (!opened) {
        logger::error().print(opened.error());
    }
}

asio::awaitable<void> TrayMenu::Run(CycleContext& context, int port) {
    using asio::experimental::make_parallel_group;
    using asio::experimental::wait_for_one;
    for (;;) {
        // The first of a click and the cycle's end wins; a click wins a tie as often as not.
        const auto [order, clickEc, item, cancelEc] =
            co_await make_parallel_group(tray_.clicks().asyncNext(asio::deferred),
                                         context.asyncWaitCancelled(asio::deferred))
                .async_wait(wait_for_one(), asio::use_awaitable);
        if (order[0] == 1) {
            logger::info().print("Tray stopped");
            co_return;
        }
        if (clickEc || item == nullptr) {
            continue;
        }
        if (item == &add_) {
            co_await openPage(port, "/add");
        } else if (item == &list_) {
            co_await openPage(port, "/miners");
        } else if (item == &logs_) {
            co_await openPage(port, "/log");
        } else if (item == &quit_) {
            tray_.quit();
            co_return;
        }
    }
}

}  // namespace cmd
