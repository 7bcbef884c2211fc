#include <fstream>
#include <iterator>

#include "common/error.h"
#include "server/endpoints.h"

namespace server {
namespace {

// A line (without its line feed) of this length or more cannot be read.
constexpr std::size_t kLineLimit = 64 * 1024;

// The lines of `text`, newest (last) first; a carriage return before a line feed is dropped.
common::Result<std::vector<std::string_view>> readLinesReverse(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.size() >= kLineLimit) {
            return common::fail("token too long");
        }
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return std::vector<std::string_view>(lines.rbegin(), lines.rend());
}

}  // namespace

void Endpoints::readLog(Exchange& exchange) {
    std::ifstream file(deps_.logFile, std::ios::binary);
    if (!file) {
        plainError(exchange.response, "File not found", 404);
        return;
    }
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    const auto lines =
        file.bad() ? common::Result<std::vector<std::string_view>>(common::fail("read error"))
                   : readLinesReverse(text);
    if (!lines) {
        plainError(exchange.response, "Error reading file", 500);
        return;
    }
    std::string out;
    out.reserve(text.size() + 1);
    for (const auto line : *lines) {
        out.append(line);
        out += '\n';
    }
    exchange.response.status = 200;
    exchange.response.setContent(std::move(out), "text/plain");
}

}  // namespace server
