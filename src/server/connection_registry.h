#pragma once

// The book of the service's open connections: who holds how many, what each is doing, and the
// shutdown that waits for them.
//
// - A client address holds at most `perAddress` connections; one more is refused at once.
// - All clients together hold at most `total`. At that bound a new connection still gets in:
//   the connection that has been waiting longest for a request (or for a body) is stopped to
//   make room, since a client that takes long to send a request is the one a slow-sending
//   attacker is made of, and a busy request is never cut.
// - A shutdown stops every connection that is waiting or reading at once, gives writers a short
//   while, and waits for requests that are being handled.
//
// Thread safety: every operation may be called from any thread. The stop calls are made without
// the registry's lock held.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace server {

class ConnectionRegistry {
  public:
    struct Limits {
        std::size_t perAddress = 32;
        std::size_t total = 4096;
    };
    enum class Phase {
        Waiting,  // for a request's header (a new or kept-alive connection)
        Reading,  // a request's body
        Handling,
        Writing,
    };
    // Asks a connection to stop. Called from any thread, possibly more than once; the connection
    // itself decides on its own strand what that means in the phase it is in by then.
    using Stop = std::function<void(bool shuttingDown)>;

    explicit ConnectionRegistry(Limits limits) : limits_(limits) {}

    // Admits a connection from `address`; nothing when the address already holds its share or
    // the registry is closing.
    std::optional<std::uint64_t> admit(const std::string& address, Stop stop);
    void enter(std::uint64_t id, Phase phase);
    void leave(std::uint64_t id);
    bool closing() const;

    // Refuses new connections and stops every one now (each decides what that means for its
    // phase). Returns whether every connection had left by `deadline`.
    bool closeAll(std::chrono::steady_clock::time_point deadline);
    // The same without a limit.
    void closeAllAndWait();

    std::size_t size() const;

  private:
    struct Entry {
        std::string address;
        Phase phase = Phase::Waiting;
        std::chrono::steady_clock::time_point since;
        Stop stop;
        bool stopped = false;
    };
    // The connection waiting (or reading) longest, if any; marks it stopped. Lock held.
    Stop takeLongestWaiting();
    std::vector<Stop> stopEverything();

    const Limits limits_;
    mutable std::mutex mutex_;
    std::condition_variable left_;
    std::unordered_map<std::uint64_t, Entry> entries_;
    std::map<std::string, std::size_t> perAddress_;
    std::uint64_t nextId_ = 1;
    bool closing_ = false;
};

}  // namespace server
