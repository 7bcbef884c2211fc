#pragma once

// The service's request threads: one thread per connection in flight, started when no idle
// thread is free, up to a limit; beyond it connections wait. A long request (a scan, a
// registration) therefore never holds up the others. Threads stay for the life of the queue.

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace server {

class GrowingTaskQueue final : public httplib::TaskQueue {
  public:
    explicit GrowingTaskQueue(std::size_t maxThreads) : maxThreads_(maxThreads) {}
    ~GrowingTaskQueue() override { shutdown(); }

    void enqueue(std::function<void()> job) override;
    // Runs what is queued, then ends and joins every thread.
    void shutdown() override;

  private:
    void work();

    const std::size_t maxThreads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool shutdown_ = false;
};

}  // namespace server
