#pragma once

// Whether the agent reaches the cloud service, as its exchanges with it find: every REST request
// and every real-time connect or publication reports its outcome here. "Reached" means the
// service answered (a refusal too); "unreachable" means no answer came: the connection failed,
// timed out or closed without a reply, or a gateway answered 5xx for it.
//
// Thread safety: every member may be called from any thread.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace transport {

class CloudLink {
  public:
    using Clock = std::chrono::system_clock;

    struct View {
        std::optional<bool> up;                // unset before the first outcome
        Clock::time_point since{};             // when the current state began
        std::optional<std::string> lastError;  // why it is down (unset while up)
        Clock::time_point lastOutcome{};       // when an exchange last reported
    };

    void reached(Clock::time_point at = Clock::now());
    void unreachable(std::string why, Clock::time_point at = Clock::now());
    View view() const;

  private:
    mutable std::mutex mu_;
    View view_;
};

// The process's link.
CloudLink& cloudLink();

}  // namespace transport
