#pragma once

// Browser sessions of the local API. A successful authorisation opens one and the browser keeps
// its identifier in an HttpOnly, SameSite=Strict cookie; a request from another machine passes
// the gate with it. A session stands for the API token it was opened with and lasts while that
// token stays stored. Sessions live in memory: a restart of the web service keeps them, a new
// process forgets them.
//
// Thread safety: every operation may be called from any thread.

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace server {

inline constexpr char kSessionCookie[] = "vetra_session";

class Sessions {
  public:
    explicit Sessions(std::size_t capacity = 1024) : capacity_(capacity) {}

    // A new session for `key`; returns its identifier (64 hexadecimal digits). Beyond the
    // capacity the oldest session is dropped.
    std::string open(std::string key);
    // The API token a session was opened with.
    std::optional<std::string> keyOf(std::string_view id) const;

  private:
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::string> keys_;
    std::deque<std::string> order_;
};

// The value of the cookie `name` in a Cookie header, if present.
std::optional<std::string> cookieValue(std::string_view header, std::string_view name);

// The Set-Cookie value that hands the session to the browser.
std::string sessionCookie(std::string_view id);

}  // namespace server
