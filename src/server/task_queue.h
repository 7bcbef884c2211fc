#pragma once

// The service's request threads, where handlers run (they may block on the store and wait for
// coroutine work on the loop): a thread is started when no idle one is free, up to a limit;
// beyond it jobs wait in order. A long request (a scan, a registration) therefore never holds up
// the others. Threads stay for the life of the queue.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "common/async.h"

namespace server {

class GrowingTaskQueue {
  public:
    using Job = std::move_only_function<void()>;

    explicit GrowingTaskQueue(std::size_t maxThreads) : maxThreads_(maxThreads) {}
    ~GrowingTaskQueue() { shutdown(); }
    GrowingTaskQueue(const GrowingTaskQueue&) = delete;
    GrowingTaskQueue& operator=(const GrowingTaskQueue&) = delete;

    void enqueue(Job job);
    // Runs what is queued, then ends and joins every thread.
    void shutdown();

  private:
    void work();

    const std::size_t maxThreads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool shutdown_ = false;
};

// Runs `job` on one of `threads` and resumes the calling coroutine on its own executor. The job
// must not throw.
template <class F>
asio::awaitable<void> onRequestThread(GrowingTaskQueue& threads, F job) {
    auto home = co_await asio::this_coro::executor;
    auto start = [&threads, home](auto resume, F work) {
        // Tracked, so the loop does not run out of work while the job runs elsewhere.
        auto tracked = asio::prefer(home, asio::execution::outstanding_work.tracked);
        threads.enqueue([resume = std::move(resume), work = std::move(work),
                         tracked = std::move(tracked)]() mutable {
            work();
            asio::post(tracked, std::move(resume));
        });
    };
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        std::move(start), asio::use_awaitable, std::move(job));
}

}  // namespace server
