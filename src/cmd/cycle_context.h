#pragma once

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <utility>

#include "common/async.h"

namespace cmd {

// The cancellation of one run cycle: cancel() from any thread ends every wait on it, at once and
// for good.
class CycleContext {
  public:
    explicit CycleContext(asio::any_io_executor executor) : done_(std::move(executor), 0) {}

    void cancel() { done_.close(); }

    // Completes (with an error code) once the cycle is cancelled.
    template <class CompletionToken>
    auto asyncWaitCancelled(CompletionToken&& token) {
        return done_.async_receive(std::forward<CompletionToken>(token));
    }

  private:
    asio::experimental::concurrent_channel<void(boost::system::error_code)> done_;
};

}  // namespace cmd
