#pragma once

#include <boost/asio/io_context.hpp>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>

#include "ui/tray/tray.h"

namespace tray {

// The menu of a machine without a desktop: nothing is shown and no click comes from a person.
// run() waits for quit() or for SIGINT/SIGTERM.
class HeadlessTray final : public Tray {
  public:
    explicit HeadlessTray(asio::any_io_executor executor) : clicks_(std::move(executor)) {}

    void run(std::function<void()> onReady, std::function<void(int signal)> onExit) override;
    void setTemplateIcon(std::span<const unsigned char>) override {}
    void setTooltip(const std::string&) override {}
    MenuItem& addMenuItem(const std::string& title, const std::string& tooltip) override;
    void addSeparator() override {}
    void quit() override;
    ClickQueue& clicks() override { return clicks_; }

    // The item with this title, for whatever stands in for the missing person (tests, a
    // future local control); nullptr when there is none.
    MenuItem* item(std::string_view title);

  private:
    ClickQueue clicks_;
    std::mutex mutex_;
    std::deque<std::unique_ptr<MenuItem>> items_;
    asio::io_context* loop_ = nullptr;
    bool quit_ = false;
};

}  // namespace tray
