#pragma once

// The event loop of a transport test: an io_context run by two threads (so strands matter), and
// a recorder of client events that tests can wait on.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/async.h"
#include "transport/centrifugo/client.h"

namespace transport::testing {

using namespace std::chrono_literals;

class TestLoop {
  public:
    TestLoop();
    ~TestLoop();

    asio::any_io_executor executor() { return io_.get_executor(); }

    // Runs `task` on the loop and waits for its result (a test failure after `limit`).
    template <class T>
    T run(common::Task<T> task, std::chrono::milliseconds limit = 20s) {
        auto future = asio::co_spawn(io_, std::move(task), asio::use_future);
        if (future.wait_for(limit) != std::future_status::ready) {
            ADD_FAILURE() << "task did not finish within " << limit.count() << " ms";
            std::abort();
        }
        return future.get();
    }

  private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::vector<std::thread> threads_;
};

// Records events as short lines: "connect <client> v2", "disconnect <code> <reason> reconnect",
// "error <message>", "publication <channel> <data>", "subscribed <channel> [resubscribed]",
// "subscription-failed <channel> <error>".
class EventRecorder {
  public:
    void add(std::string line);
    // Waits until `count` lines start with `prefix`.
    bool waitFor(const std::string& prefix, std::chrono::milliseconds timeout = 10s, int count = 1);
    int count(const std::string& prefix) const;
    std::vector<std::string> lines() const;
    std::string text() const;  // all lines, for failure messages

    centrifugo::ClientEvents clientEvents();
    centrifugo::SubscriptionEvents subscriptionEvents();

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

}  // namespace transport::testing
