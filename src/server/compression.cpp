#include "server/compression.h"

#include <zlib.h>

#include <cctype>
#include <stdexcept>

namespace server {
namespace {

// Below this a compressed answer saves less than its own header costs.
constexpr std::size_t kWorthCompressing = 1024;

}  // namespace

bool acceptsGzip(const Request& request) {
    // Enough for browsers, which all send "gzip" (with or without a weight) when they take it.
    std::string accepted = request.header("Accept-Encoding");
    for (auto& c : accepted) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const auto at = accepted.find("gzip");
    return at != std::string::npos && accepted.find("gzip;q=0", at) != at &&
           accepted.find("gzip; q=0", at) != at;
}

std::string gzipped(std::string_view data) {
    z_stream stream{};
    // 15 + 16: a gzip header and trailer around the deflate stream.
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("gzip: deflateInit2 failed");
    }
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const auto status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) {
        throw std::runtime_error("gzip: deflate did not finish");
    }
    return out;
}

void compressIfAccepted(const Request& request, Response& response) {
    response.setHeader("Vary", "Accept-Encoding");
    if (response.body.size() < kWorthCompressing || !acceptsGzip(request)) {
        return;
    }
    response.body = gzipped(response.body);
    response.setHeader("Content-Encoding", "gzip");
}

}  // namespace server
