/*
 * Waits on one epoll set and runs timed work on the calling thread. Each pass hands ready
 * descriptors to their watchers, then runs the work that has fallen due, so a callback that blocks
 * delays everything else.
 */
#include "event_loop.h"

#include <unistd.h>

#include <array>
#include <cerrno>

namespace floorclient {

EventLoop::EventLoop() : epoll_(epoll_create1(EPOLL_CLOEXEC)) {}

EventLoop::~EventLoop() {
    if (epoll_ >= 0) {
        close(epoll_);
    }
}

bool EventLoop::watch(int fd, Watcher& watcher) {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    // The set holds the watcher's bare address, so the watcher must outlive its registration.
    event.data.ptr = &watcher;
    return epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) == 0;
}

void EventLoop::at(Clock::time_point when, std::function<void()> work) {
    timed_.push({when, nextOrder_++, std::move(work)});
}

void EventLoop::run(const volatile bool& stop) {
    std::array<epoll_event, 256> events{};
    while (!stop) {
        int waitMs = 1000;
        if (!timed_.empty()) {
            const auto due = timed_.top().when - Clock::now();
            // Rounding up avoids spinning just before the deadline: 0.3 ms left waits 1 ms,
            // overdue work waits 0.
            waitMs = static_cast<int>(std::clamp<long>(
                std::chrono::ceil<std::chrono::milliseconds>(due).count(), 0, 1000));
        }
        const int ready =
            epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), waitMs);
        if (ready < 0 && errno != EINTR) {
            return;
        }
        for (int i = 0; i < ready; ++i) {
            static_cast<Watcher*>(events[i].data.ptr)->onEvents(events[i].events);
        }
        const auto now = Clock::now();
        while (!timed_.empty() && timed_.top().when <= now) {
            // Popping before the call lets the work push to the heap itself.
            auto work = std::move(const_cast<Timed&>(timed_.top()).work);
            timed_.pop();
            work();
        }
    }
}

}  // namespace floorclient
