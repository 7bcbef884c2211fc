#include "server/connection_registry.h"

#include <vector>

namespace server {

std::optional<std::uint64_t> ConnectionRegistry::admit(const std::string& address, Stop stop) {
    Stop makeRoom;
    std::uint64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        auto& held = perAddress_[address];
        if (closing_ || held >= limits_.perAddress) {
            if (held == 0) {
                perAddress_.erase(address);
            }
            return std::nullopt;
        }
        if (entries_.size() >= limits_.total) {
            makeRoom = takeLongestWaiting();
        }
        ++held;
        id = nextId_++;
        entries_.emplace(id, Entry{.address = address,
                                   .since = std::chrono::steady_clock::now(),
                                   .stop = std::move(stop)});
    }
    if (makeRoom) {
        makeRoom(false);
    }
    return id;
}

void ConnectionRegistry::enter(std::uint64_t id, Phase phase) {
    std::lock_guard lock(mutex_);
    if (const auto found = entries_.find(id); found != entries_.end()) {
        found->second.phase = phase;
        found->second.since = std::chrono::steady_clock::now();
    }
}

void ConnectionRegistry::leave(std::uint64_t id) {
    // Notified under the lock: a close may return, and its caller destroy the registry, as soon
    // as the lock is free, and must not find this call still using it.
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    if (found == entries_.end()) {
        return;
    }
    if (const auto held = perAddress_.find(found->second.address);
        held != perAddress_.end() && --held->second == 0) {
        perAddress_.erase(held);
    }
    entries_.erase(found);
    left_.notify_all();
}

bool ConnectionRegistry::closing() const {
    std::lock_guard lock(mutex_);
    return closing_;
}

std::size_t ConnectionRegistry::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

ConnectionRegistry::Stop ConnectionRegistry::takeLongestWaiting() {
    Entry* chosen = nullptr;
    for (auto& [id, entry] : entries_) {
        const bool waiting = entry.phase == Phase::Waiting || entry.phase == Phase::Reading;
        if (waiting && !entry.stopped && (chosen == nullptr || entry.since < chosen->since)) {
            chosen = &entry;
        }
    }
    if (chosen == nullptr) {
        return {};
    }
    chosen->stopped = true;
    return chosen->stop;
}

std::vector<ConnectionRegistry::Stop> ConnectionRegistry::stopEverything() {
    std::vector<Stop> stops;
    std::lock_guard lock(mutex_);
    closing_ = true;
    for (auto& [id, entry] : entries_) {
        stops.push_back(entry.stop);
        entry.stopped = true;
    }
    return stops;
}

bool ConnectionRegistry::closeAll(std::chrono::steady_clock::time_point deadline) {
    for (const auto& stop : stopEverything()) {
        stop(true);
    }
    std::unique_lock lock(mutex_);
    return left_.wait_until(lock, deadline, [this] { return entries_.empty(); });
}

void ConnectionRegistry::closeAllAndWait() {
    for (const auto& stop : stopEverything()) {
        stop(true);
    }
    std::unique_lock lock(mutex_);
    left_.wait(lock, [this] { return entries_.empty(); });
}

}  // namespace server
