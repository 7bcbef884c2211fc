#pragma once

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <string>
#include <utility>

#include "common/async.h"

namespace tray {

class MenuItem;

// The clicks on the items of one menu, in the order they were made. The status bar pushes
// from its own thread; the menu loop takes them with asyncNext(). Clicks beyond the queue's
// room, or made while no menu loop waits (between two cycles), may be dropped.
//
// One queue serves all items because the menu loop must never withdraw a wait on it while it
// goes on: Asio 1.81 channels turn away sends after a withdrawn receive until the next receive
// begins, so a withdrawn wait per item would lose the clicks made in between.
class ClickQueue {
  public:
    explicit ClickQueue(asio::any_io_executor executor) : channel_(std::move(executor), 8) {}

    void push(MenuItem& item) { channel_.try_send(boost::system::error_code{}, &item); }

    // Completes with (error_code, MenuItem*).
    template <class CompletionToken>
    auto asyncNext(CompletionToken&& token) {
        return channel_.async_receive(std::forward<CompletionToken>(token));
    }

  private:
    asio::experimental::concurrent_channel<void(boost::system::error_code, MenuItem*)> channel_;
};

// One entry of the status-bar menu: its texts and its click, which goes to the menu's queue.
class MenuItem {
  public:
    MenuItem(ClickQueue& clicks, std::string title, std::string tooltip)
        : clicks_(clicks), title_(std::move(title)), tooltip_(std::move(tooltip)) {}

    const std::string& title() const { return title_; }
    const std::string& tooltip() const { return tooltip_; }

    // From any thread.
    void click() { clicks_.push(*this); }

  private:
    ClickQueue& clicks_;
    std::string title_;
    std::string tooltip_;
};

}  // namespace tray
