#pragma once

// Counts the running routines of one run of a device context; wait() returns once all of them
// have marked themselves done. Thread-safe.

#include <atomic>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include "common/async.h"

namespace controller {

class WaitGroup {
  public:
    explicit WaitGroup(asio::any_io_executor executor) : drained_(std::move(executor), 0) {}
    WaitGroup(const WaitGroup&) = delete;
    WaitGroup& operator=(const WaitGroup&) = delete;

    // Call before the counted routines start.
    void add(int count) { count_.fetch_add(count); }
    void done() {
        if (count_.fetch_sub(1) == 1) {
            drained_.close();
        }
    }
    int count() const { return count_.load(); }

    asio::awaitable<void> wait() {
        if (count_.load() == 0) {
            co_return;
        }
        // Ends with an error once done() closed the channel; nothing is ever sent on it.
        co_await drained_.async_receive(asio::as_tuple(asio::use_awaitable));
    }

  private:
    std::atomic<int> count_{0};
    asio::experimental::concurrent_channel<void(boost::system::error_code)> drained_;
};

}  // namespace controller
