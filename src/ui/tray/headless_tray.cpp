#include "ui/tray/headless_tray.h"

#include <boost/asio/signal_set.hpp>
#include <csignal>

namespace tray {

void HeadlessTray::run(std::function<void()> onReady, std::function<void(int signal)> onExit) {
    asio::io_context loop;
    asio::signal_set signals(loop, SIGINT, SIGTERM);
    int caught = 0;
    signals.async_wait([&](const boost::system::error_code& ec, int signal) {
        if (!ec) {
            caught = signal;
        }
        loop.stop();
    });
    {
        std::lock_guard lock(mutex_);
        loop_ = &loop;
        if (quit_) {
            loop.stop();
        }
    }
    onReady();
    loop.run();
    {
        std::lock_guard lock(mutex_);
        loop_ = nullptr;
        quit_ = true;
    }
    onExit(caught);
}

MenuItem& HeadlessTray::addMenuItem(const std::string& title, const std::string& tooltip) {
    std::lock_guard lock(mutex_);
    return *items_.emplace_back(std::make_unique<MenuItem>(clicks_, title, tooltip));
}

void HeadlessTray::quit() {
    std::lock_guard lock(mutex_);
    if (quit_) {
        return;
    }
    quit_ = true;
    if (loop_ != nullptr) {
        loop_->stop();
    }
}

MenuItem* HeadlessTray::item(std::string_view title) {
    std::lock_guard lock(mutex_);
    for (const auto& item : items_) {
        if (item->title() == title) {
            return item.get();
        }
    }
    return nullptr;
}

}  // namespace tray
