/*
 * Reads a log file from a given offset towards its start and collects the lines that pass the
 * level and text filters. A window of bytes grows at its front by one chunk at a time, while
 * complete lines are cut from its back, so lines come out newest first. The loop ends at the start
 * of the file, at the requested number of lines or at the scan limit. The offset it reached is
 * handed back as `next`, and passing that as `before` continues without a gap or a repeat.
 */
#include "server/log_pages.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "logger/rotating_writer.h"

namespace server {
namespace {

constexpr std::uint64_t kChunk = 64 * 1024;

std::string lowerCase(std::string_view text) {
    std::string out(text);
    // The lambda takes an unsigned char because std::tolower is undefined for most negative
    // values, which bytes outside ASCII can be as plain char.
    std::ranges::transform(out, out.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Lines begin "[<level>][": the level as the formatter writes it.
bool levelMatches(std::string_view line, const std::vector<std::string>& levels) {
    if (levels.empty()) {
        return true;
    }
    return std::ranges::any_of(levels, [&](const std::string& level) {
        // The size test comes first so that the later indexes exist. For "error" the line needs at
        // least 7 bytes, with the bracket at index 6, so "[errors]" does not match.
        return line.size() > level.size() + 1 && line[0] == '[' &&
               lowerCase(line.substr(1, level.size())) == lowerCase(level) &&
               line[level.size() + 1] == ']';
    });
}

// Closes the descriptor on whichever return ends the read. Copying is off because two owners would
// close the same number twice.
struct UniqueFd {
    explicit UniqueFd(int descriptor) : fd(descriptor) {}
    ~UniqueFd() { ::close(fd); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int fd;
};

// Fills `chunk` with the bytes of the file from `offset` on.
bool readAt(int fd, std::string& chunk, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < chunk.size()) {
        const auto got = ::pread(fd, chunk.data() + done, chunk.size() - done,
                                 static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // The file ending before the chunk is full counts as a failure too, as when the file
        // shrinks after its size was taken.
        if (got <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

common::Result<LogPage> readLogPage(const std::filesystem::path& path,
                                    const LogPageRequest& request) {
    const auto opened = logger::openOwnLogForReading(path);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    const UniqueFd file(*opened);
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) {
        return common::fail("Error reading file");
    }
    LogPage page;
    page.size = static_cast<std::uint64_t>(st.st_size);
    // Lowered once here; `take` lowers each line it compares.
    const auto search = lowerCase(request.search);

    // `buffer` holds the bytes [bufferStart, end) of the file not examined yet.
    std::uint64_t end = std::min(request.before.value_or(page.size), page.size);
    // The window starts out empty. A `before` beyond the file was already brought down to its
    // size.
    std::uint64_t bufferStart = end;
    std::string buffer;
    std::uint64_t scanned = 0;
    const auto take = [&](std::string_view line) {
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (!levelMatches(line, request.levels)) {
            return;
        }
        if (!search.empty() && lowerCase(line).find(search) == std::string::npos) {
            return;
        }
        // Cut after the filters ran, so a match beyond the shown part still brings the line in.
        page.lines.emplace_back(line.substr(0, kLogLineShown));
    };
    while (end > 0 && page.lines.size() < request.limit) {
        // Tested before a read, with "greater than", so a page may read one chunk more than the
        // limit.
        if (scanned > kLogPageScanLimit) {
            break;
        }
        std::string_view unexamined = buffer;
        // This line feed ends the newest line; left in, it would be found as the start of an empty
        // one.
        if (unexamined.ends_with('\n')) {
            unexamined.remove_suffix(1);
        }
        const auto newline = unexamined.rfind('\n');
        if (newline != std::string_view::npos) {
            take(unexamined.substr(newline + 1));
            // With "a\nbb\n" from offset 0, the line feed is found at 1, "bb" is taken, `end`
            // becomes 2 and "a\n" remains. The next round finds none and takes "a" as the first
            // line.
            end = bufferStart + newline + 1;
            buffer.resize(newline + 1);
            continue;
        }
        // The second bound is 256 KiB without a line start. What lies before it is then examined
        // as a line of its own.
        if (bufferStart == 0 || buffer.size() > 4 * kChunk) {
            // The first line of the file, or a line too long to look for its start: taken as
            // far as read.
            take(unexamined);
            end = bufferStart;
            buffer.clear();
            continue;
        }
        // Avoids wrapping below zero, as the offsets are unsigned: at 10000 the chunk is the
        // remaining 10000 bytes.
        const auto from = bufferStart > kChunk ? bufferStart - kChunk : 0;
        std::string chunk(bufferStart - from, '\0');
        if (!readAt(file.fd, chunk, from)) {
            return common::fail("Error reading file");
        }
        scanned += chunk.size();
        buffer.insert(0, chunk);
        bufferStart = from;
    }
    if (end > 0) {
        page.next = end;
    }
    return page;
}

}  // namespace server
