#include "common/event_loops.h"

#include <algorithm>

#if defined(__linux__)
#include <sched.h>
#endif

namespace common {
namespace {

// The loop the calling thread runs, when it is one of an EventLoops' threads.
thread_local const asio::io_context* thisThreadsLoop = nullptr;

}  // namespace

EventLoops::EventLoops(std::size_t count, std::size_t devicesBeforeNext)
    : devicesBeforeNext_(devicesBeforeNext) {
    count = std::max<std::size_t>(count, 1);
    loops_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        loops_.push_back(std::make_unique<Loop>());
    }
}

EventLoops::~EventLoops() {
    stop();
    for (auto& loop : loops_) {
        loop->context.shutdown();
    }
}

void EventLoops::start(std::function<void(std::function<void()>)> guard) {
    for (auto& loop : loops_) {
        auto* context = &loop->context;
        threads_.emplace_back([context, guard] {
            thisThreadsLoop = context;
            if (guard) {
                guard([context] { context->run(); });
            } else {
                context->run();
            }
        });
    }
}

void EventLoops::stop() {
    for (auto& loop : loops_) {
        loop->context.stop();
    }
    for (auto& thread : threads_) {
        if (thread.joinable()) {
            thread.join();
        }
    }
    threads_.clear();
}

void EventLoops::release() {
    for (auto& loop : loops_) {
        loop->work.reset();
    }
}

bool EventLoops::stopped() const {
    return std::ranges::all_of(loops_, [](const auto& loop) { return loop->context.stopped(); });
}

asio::any_io_executor EventLoops::next() {
    const auto turn = turn_.fetch_add(1);
    const auto filled = devicesBeforeNext_ * loops_.size();
    if (turn < filled) {
        return executor((turn / devicesBeforeNext_ + 1) % loops_.size());
    }
    return executor(turn % loops_.size());
}

std::size_t EventLoops::defaultCount() {
#if defined(__linux__)
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
        return std::max(CPU_COUNT(&allowed), 1);
    }
#endif
    return std::max(std::thread::hardware_concurrency(), 1u);
}

bool runsOnThisThread(const asio::any_io_executor& executor) {
    const auto* loop = executor.target<asio::io_context::executor_type>();
    return loop != nullptr && loop->running_in_this_thread();
}

bool isThisThreadsLoop(const asio::any_io_executor& executor) {
    const auto* loop = executor.target<asio::io_context::executor_type>();
    return loop != nullptr && thisThreadsLoop != nullptr && &loop->context() == thisThreadsLoop;
}

}  // namespace common
