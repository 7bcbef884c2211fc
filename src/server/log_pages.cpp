#include "server/log_pages.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace server {
namespace {

constexpr std::uint64_t kChunk = 64 * 1024;

std::string lowerCase(std::string_view text) {
    std::string out(text);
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
        return line.size() > level.size() + 1 && line[0] == '[' &&
               lowerCase(line.substr(1, level.size())) == lowerCase(level) &&
               line[level.size() + 1] == ']';
    });
}

}  // namespace

common::Result<LogPage> readLogPage(const std::filesystem::path& path,
                                    const LogPageRequest& request) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return common::fail("File not found");
    }
    file.seekg(0, std::ios::end);
    LogPage page;
    page.size = static_cast<std::uint64_t>(file.tellg());
    const auto search = lowerCase(request.search);

    // `buffer` holds the bytes [bufferStart, end) of the file not examined yet.
    std::uint64_t end = std::min(request.before.value_or(page.size), page.size);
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
        page.lines.emplace_back(line.substr(0, kLogLineShown));
    };
    while (end > 0 && page.lines.size() < request.limit) {
        if (scanned > kLogPageScanLimit) {
            break;
        }
        std::string_view unexamined = buffer;
        if (unexamined.ends_with('\n')) {
            unexamined.remove_suffix(1);
        }
        const auto newline = unexamined.rfind('\n');
        if (newline != std::string_view::npos) {
            take(unexamined.substr(newline + 1));
            end = bufferStart + newline + 1;
            buffer.resize(newline + 1);
            continue;
        }
        if (bufferStart == 0 || buffer.size() > 4 * kChunk) {
            // The first line of the file, or a line too long to look for its start: taken as
            // far as read.
            take(unexamined);
            end = bufferStart;
            buffer.clear();
            continue;
        }
        const auto from = bufferStart > kChunk ? bufferStart - kChunk : 0;
        std::string chunk(bufferStart - from, '\0');
        file.seekg(static_cast<std::streamoff>(from));
        file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        if (!file) {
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
