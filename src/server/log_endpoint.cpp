/*
 * Serves the agent's log in two forms: the whole file with its lines reversed, and filtered pages
 * cut by the free function readLogPage. Both handlers flush the logger before they open the file,
 * or the newest lines would be absent. Both tell a log that does not exist (404) from other
 * failures (500) by the text of the error message. The console's settings are answered here too,
 * straight from `deps_`.
 */
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "common/error.h"
#include "logger/logger.h"
#include "logger/rotating_writer.h"
#include "server/endpoints.h"
#include "server/log_pages.h"

namespace server {
namespace {

// A line (without its line feed) of this length or more cannot be read.
constexpr std::size_t kLineLimit = 64 * 1024;

// The lines of `text`, newest (last) first; a carriage return before a line feed is dropped.
common::Result<std::vector<std::string_view>> readLinesReverse(std::string_view text) {
    // These views point into `text`, so the caller has to keep the text alive and unchanged for as
    // long as it uses the lines.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        // Measured before the carriage return is dropped, so that byte counts too: 65535 bytes
        // pass, 65536 fail. One such line fails the whole read, not just itself.
        if (line.size() >= kLineLimit) {
            return common::fail("token too long");
        }
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        // A line feed ends a line and does not open another: "a\nb\n" gives b, a with no empty
        // line in front. A last line without a line feed is still taken.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return std::vector<std::string_view>(lines.rbegin(), lines.rend());
}

// The whole log file, opened as the agent's own (no symbolic link, a regular file of this user).
common::Result<std::string> readOwnLog(const std::filesystem::path& path) {
    const auto fd = logger::openOwnLogForReading(path);
    if (!fd) {
        return std::unexpected(fd.error());
    }
    std::string text;
    char chunk[64 * 1024];
    for (;;) {
        const auto got = ::read(*fd, chunk, sizeof chunk);
        // A signal interrupted the read before any data arrived; it is tried again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // End of file and a real error both leave through here, so the descriptor is closed once,
        // after the loop.
        if (got <= 0) {
            ::close(*fd);
            return got < 0 ? common::Result<std::string>(common::fail("read error")) : text;
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
}

}  // namespace

void Endpoints::readLog(Exchange& exchange) {
    // The logger holds the newest lines for a few milliseconds; the reader sees them all.
    logger::Log.flush();
    const auto text = readOwnLog(deps_.logFile);
    // Compares the message's wording, so a change to it where the log is opened would turn this
    // 404 into a 500.
    if (!text && text.error().message == "File not found") {
        plainError(exchange.response, "File not found", 404);
        return;
    }
    // An error from opening is passed on as the result of the lines, so one check below handles
    // both kinds of failure.
    const auto lines =
        text ? readLinesReverse(*text)
             : common::Result<std::vector<std::string_view>>(std::unexpected(text.error()));
    if (!lines) {
        plainError(exchange.response, "Error reading file", 500);
        return;
    }
    std::string out;
    // The extra byte is for a last line without a line feed: "a\nb" has 3 bytes and becomes
    // "b\na\n" with 4.
    out.reserve(text->size() + 1);
    for (const auto line : *lines) {
        out.append(line);
        out += '\n';
    }
    exchange.response.status = 200;
    exchange.response.setContent(std::move(out), "text/plain");
}

namespace {

// Absent, empty, non-numeric and out-of-range values all give nullopt, and the caller's default
// applies. Parsing stops at the first character that does not fit, so "12abc" gives 12.
template <class Number>
std::optional<Number> numberParameter(const Request& request, std::string_view name) {
    const auto text = request.parameter(name);
    Number value{};
    if (!text || text->empty() ||
        std::from_chars(text->data(), text->data() + text->size(), value).ec != std::errc()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

void Endpoints::readLogPage(Exchange& exchange) {
    logger::Log.flush();
    const auto& request = exchange.request;
    LogPageRequest wanted;
    wanted.before = numberParameter<std::uint64_t>(request, "before");
    // No limit means 200, 0 becomes 1 and 5000 becomes 2000. The lower bound matters: a page of 0
    // lines would return its own starting offset as the next one.
    wanted.limit = std::clamp<std::size_t>(
        numberParameter<std::size_t>(request, "limit").value_or(200), 1, 2000);
    const auto levelList = request.parameter("level").value_or("");
    // A view into `levelList`, which therefore has to outlive the loop.
    std::string_view levels = levelList;
    while (!levels.empty()) {
        const auto comma = levels.find(',');
        // Empty items are skipped, so "error,,warning" gives two levels, and a lone comma gives
        // none, which means no level filter.
        if (const auto level = levels.substr(0, comma); !level.empty()) {
            wanted.levels.emplace_back(level);
        }
        levels.remove_prefix(comma == std::string_view::npos ? levels.size() : comma + 1);
    }
    wanted.search = request.parameter("q").value_or("");
    // The qualifier is needed because the member function of the same name hides the free one.
    const auto page = server::readLogPage(deps_.logFile, wanted);
    if (!page) {
        const bool missing = page.error().message == "File not found";
        exchange.setStatus(missing ? 404 : 500);
        renderJSON(exchange, Json{{"message", page.error().message}});
        return;
    }
    // Stays null at the top of the file, which tells the client that there is no older page.
    Json next = nullptr;
    if (page->next) {
        next = *page->next;
    }
    renderJSON(exchange,
               Json{{"result", {{"lines", page->lines}, {"next", next}, {"size", page->size}}}});
}

void Endpoints::consoleSettings(Exchange& exchange) {
    renderJSON(exchange,
               Json{{"result", {{"panel_url", deps_.panelUrl}, {"version", deps_.version}}}});
}

}  // namespace server
