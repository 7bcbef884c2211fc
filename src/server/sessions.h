#pragma once

// Browser sessions of the local API. A successful authorisation opens one and the browser keeps
// its identifier in an HttpOnly, SameSite=Strict cookie; a request from another machine passes
// the gate with it. A session stands for the API token it was opened with and lasts while that
// token stays stored and the session is used: one left unused for `idleLimit` ends. One key
// holds at most `perKey` sessions (its least recently used one gives way), so no single key
// holder can push everybody else's sessions out of the table. Sessions live in memory: a restart
// of the web service keeps them, a new process forgets them.
//
// Thread safety: every operation may be called from any thread.

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace server {

inline constexpr char kSessionCookie[] = "vetra_session";

struct SessionLimits {
    std::size_t capacity = 1024;
    std::size_t perKey = 16;
    std::chrono::steady_clock::duration idleLimit = std::chrono::hours(12);
};

class Sessions {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit Sessions(SessionLimits limits = {}, Clock clock = std::chrono::steady_clock::now)
        : limits_(limits), clock_(std::move(clock)) {}

    // A new session for `key`; returns its identifier (64 hexadecimal digits). Beyond a limit
    // the least recently used session (of the key, or of all) is dropped.
    std::string open(std::string key);
    // The API token a live session was opened with; counts as a use of the session.
    std::optional<std::string> keyOf(std::string_view id);
    // Ends every session opened with `key` (its token was removed): a session must not come
    // back to life when the same key is stored again.
    void endSessionsOf(std::string_view key);

  private:
    struct Session {
        std::string key;
        std::chrono::steady_clock::time_point lastUsed;
    };
    void dropIdle(std::chrono::steady_clock::time_point now);
    // The least recently used session, among those of `key` when one is given.
    std::unordered_map<std::string, Session>::iterator leastRecent(const std::string* key);

    const SessionLimits limits_;
    const Clock clock_;
    std::mutex mutex_;
    std::unordered_map<std::string, Session> sessions_;
};

// The value of the cookie `name` in a Cookie header, if present.
std::optional<std::string> cookieValue(std::string_view header, std::string_view name);

// The Set-Cookie value that hands the session to the browser.
std::string sessionCookie(std::string_view id);

}  // namespace server
