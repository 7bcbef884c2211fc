#pragma once

// The agent's event loops: a few io_contexts, each run by exactly one thread of its own. Loop 0
// carries the shell, the local web service and the cloud link; the managed devices are dealt out
// over all of them, and everything of one device (its routines, miner exchanges, timers and
// real-time links) lives on its loop. Loops share nothing on a collection's path, so they never
// wake each other, and code there may rely on its loop being one thread: it needs no strand.
//
// Work from another thread reaches a loop by posting to its executor, as with any io_context.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "common/async.h"

namespace common {

class EventLoops {
  public:
    // `count` loops, at least one. Nothing runs until start(). next() gives each loop
    // `devicesBeforeNext` devices before it opens the next one (loop 0, the shell's, last), then
    // deals the rest in turn; 0: the loops in turn from the first device.
    explicit EventLoops(std::size_t count, std::size_t devicesBeforeNext = 0);
    // Stops the loops and joins their threads.
    ~EventLoops();
    EventLoops(const EventLoops&) = delete;
    EventLoops& operator=(const EventLoops&) = delete;

    // Runs each loop on a thread of its own; `guard` wraps each thread's run (the shell's
    // recovery guard). Returns at once.
    void start(std::function<void(std::function<void()>)> guard = {});
    // Stops every loop (pending work is dropped) and joins the threads.
    void stop();
    // Lets each loop's thread return once its loop has run out of work, and stopped() tells
    // when all have: how tests wait for every task to end.
    void release();
    bool stopped() const;

    std::size_t size() const { return loops_.size(); }
    asio::io_context& loop(std::size_t index) { return loops_[index]->context; }
    asio::any_io_executor executor(std::size_t index = 0) {
        return loops_[index]->context.get_executor();
    }
    // The loop for the next device.
    asio::any_io_executor next();

    // The loops a machine's cores allow this process: the CPUs it may run on, at least one.
    static std::size_t defaultCount();

  private:
    // An io_context whose pending work can be dropped while every loop's services still exist:
    // work of one loop may hold objects of another.
    struct Context : asio::io_context {
        using execution_context::shutdown;
        using io_context::io_context;
    };
    struct Loop {
        Context context{1};  // one thread: no locking between threads of one loop
        std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{
            context.get_executor()};
    };

    std::vector<std::unique_ptr<Loop>> loops_;
    std::vector<std::thread> threads_;
    const std::size_t devicesBeforeNext_;
    std::atomic<std::size_t> turn_{0};
};

// True when the calling thread is the one running `executor`'s io_context (false for an
// executor of any other kind).
bool runsOnThisThread(const asio::any_io_executor& executor);

// True when `executor` is the plain executor of the EventLoops loop the calling thread runs:
// work on it needs no strand, for no other thread ever runs that loop.
bool isThisThreadsLoop(const asio::any_io_executor& executor);

}  // namespace common
