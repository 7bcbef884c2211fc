#pragma once

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_future.hpp>

#include "common/async.h"

namespace cmd {

// The restart signal of the shell: an unbuffered channel of booleans. A sender waits until the
// shell has taken its value, so the settings request that asked for the restart is answered
// before the shell shuts the web service down. Whatever value arrives means "restart".
class RestartChannel {
  public:
    explicit RestartChannel(asio::any_io_executor executor) : channel_(std::move(executor), 0) {}

    // For plain threads (the web service's handlers). Never call it on an event-loop thread:
    // the loop must keep running for the shell to take the value.
    void send(bool value) { channel_.async_send({}, value, asio::use_future).get(); }

    asio::awaitable<void> asyncSend(bool value) {
        co_await channel_.async_send({}, value, asio::use_awaitable);
    }

    // The shell's side: waits for the next value.
    asio::awaitable<bool> receive() {
        co_return co_await channel_.async_receive(asio::use_awaitable);
    }

  private:
    asio::experimental::concurrent_channel<void(boost::system::error_code, bool)> channel_;
};

}  // namespace cmd
