#pragma once

// The floor client's event loop: one epoll set on one thread, descriptors registered once,
// edge-triggered, and a heap of timed work. Nothing here allocates per event.

#include <sys/epoll.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <queue>
#include <vector>

namespace floorclient {

using Clock = std::chrono::steady_clock;

// Something that waits on a descriptor.
class Watcher {
  public:
    virtual ~Watcher() = default;
    virtual void onEvents(std::uint32_t events) = 0;
};

class EventLoop {
  public:
    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Reading and writing, edge-triggered, for as long as the descriptor is open (closing it
    // takes it out of the set).
    bool watch(int fd, Watcher& watcher);
    void at(Clock::time_point when, std::function<void()> work);
    // Until `stop` turns true (checked after each wake-up).
    void run(const volatile bool& stop);

  private:
    struct Timed {
        Clock::time_point when;
        std::uint64_t order;
        std::function<void()> work;
        bool operator>(const Timed& other) const {
            return when != other.when ? when > other.when : order > other.order;
        }
    };

    int epoll_ = -1;
    std::uint64_t nextOrder_ = 0;
    std::priority_queue<Timed, std::vector<Timed>, std::greater<>> timed_;
};

}  // namespace floorclient
