#pragma once

// The agent's log read backwards in pages, newest line first, with an optional level and text
// filter, so that a long log never travels whole to the console.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"

namespace server {

struct LogPageRequest {
    std::optional<std::uint64_t> before;  // read the lines that end at or before this offset;
                                          // nothing: from the end of the file
    std::size_t limit = 200;              // lines to hand back at most
    std::vector<std::string> levels;      // "error", "warning", ...; empty: every level
    std::string search;                   // case-insensitive text; empty: every line
};

struct LogPage {
    std::vector<std::string> lines;     // newest first
    std::optional<std::uint64_t> next;  // where the next (older) page starts; nothing at the top
    std::uint64_t size = 0;             // the file's size when it was read
};

// At most this much of the file is read per page, so a filter that matches nothing costs a
// bounded read; the page then ends early with `next` set.
inline constexpr std::uint64_t kLogPageScanLimit = 8 * 1024 * 1024;
// A line longer than this is cut.
inline constexpr std::size_t kLogLineShown = 16 * 1024;

common::Result<LogPage> readLogPage(const std::filesystem::path& file,
                                    const LogPageRequest& request);

}  // namespace server
