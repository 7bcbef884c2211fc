#pragma once

// Whether the agent reaches the cloud service, as its exchanges with it find: every REST request
// and every real-time connect or publication reports its outcome here. "Reached" means the
// service answered (a refusal too); "unreachable" means no answer came: the connection failed,
// timed out or closed without a reply, or a gateway answered 5xx for it.
//
// Header-only, so the local service reads the link without linking the transport.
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

    void reached(Clock::time_point at = Clock::now()) {
        std::lock_guard lock(mu_);
        if (view_.up != true) {
            view_.up = true;
            view_.since = at;
        }
        view_.lastError.reset();
        view_.lastOutcome = at;
    }

    void unreachable(std::string why, Clock::time_point at = Clock::now()) {
        std::lock_guard lock(mu_);
        if (view_.up != false) {
            view_.up = false;
            view_.since = at;
        }
        view_.lastError = std::move(why);
        view_.lastOutcome = at;
    }

    View view() const {
        std::lock_guard lock(mu_);
        return view_;
    }

  private:
    mutable std::mutex mu_;
    View view_;
};

// The process's link.
inline CloudLink& cloudLink() {
    static CloudLink link;
    return link;
}

}  // namespace transport
