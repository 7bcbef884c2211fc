#pragma once

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <string>
#include <utility>

#include "common/async.h"

namespace tray {

// One entry of the status-bar menu and its queue of clicks. The status bar calls click() from
// its own thread; the menu loop waits for clicks with asyncWaitClick(). A click made while an
// earlier one is still waiting to be taken is dropped, as is one made while nobody listens
// long enough for the queue to fill.
class MenuItem {
  public:
    MenuItem(asio::any_io_executor executor, std::string title, std::string tooltip)
        : title_(std::move(title)), tooltip_(std::move(tooltip)), clicks_(std::move(executor), 1) {}

    const std::string& title() const { return title_; }
    const std::string& tooltip() const { return tooltip_; }

    void click() { clicks_.try_send(boost::system::error_code{}); }

    template <class CompletionToken>
    auto asyncWaitClick(CompletionToken&& token) {
        return clicks_.async_receive(std::forward<CompletionToken>(token));
    }

  private:
    std::string title_;
    std::string tooltip_;
    asio::experimental::concurrent_channel<void(boost::system::error_code)> clicks_;
};

}  // namespace tray
