#pragma once

#include <chrono>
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
// `exit status 3`, `signal: killed`. Some openers stay until the browser they started ends; one
// still running after `handOver` counts as having opened the page and is reaped in the
// background.
class CommandBrowser final : public Browser {
  public:
    explicit CommandBrowser(std::string program,
                            std::chrono::milliseconds handOver = std::chrono::seconds(10))
        : program_(std::move(program)), hand_over_(handOver) {}
    common::Status open(const std::string& url) override;

  private:
    std::string program_;
    std::chrono::milliseconds hand_over_;
};

// For machines without a desktop: writes the URL to the log and to standard error instead of
// opening it.
class LoggingBrowser final : public Browser {
  public:
    common::Status open(const std::string& url) override;
};

// The desktop's opener: "xdg-open" on Linux, "open" on macOS.
std::string desktopOpenCommand();

}  // namespace platform
