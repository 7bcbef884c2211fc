#pragma once

#include <string>

#include "common/error.h"

namespace platform {

// Opens a page in the user's default browser. open() blocks until the opener has taken the
// URL, so coroutine callers run it on the blocking pool.
class Browser {
  public:
    virtual ~Browser() = default;
    virtual common::Status open(const std::string& url) = 0;
};

// Runs `program url` directly (an argument vector, never a shell, so nothing in the URL is
// interpreted) and waits for it. Errors: `exec: "xdg-open": executable file not found in $PATH`,
// `exit status 3`, `signal: killed`.
class CommandBrowser final : public Browser {
  public:
    explicit CommandBrowser(std::string program) : program_(std::move(program)) {}
    common::Status open(const std::string& url) override;

  private:
    std::string program_;
};

// For machines without a desktop: writes the URL to the log instead of opening it.
class LoggingBrowser final : public Browser {
  public:
    common::Status open(const std::string& url) override;
};

// The desktop's opener: "xdg-open" on Linux, "open" on macOS.
std::string desktopOpenCommand();

}  // namespace platform
