#include "device/whatsminer/log_archive.h"

#include <zlib.h>

#include <array>
#include <optional>
#include <vector>

namespace whatsminer {
namespace {

constexpr std::size_t kBlock = 512;

bool isGzip(std::string_view bytes) {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
           static_cast<unsigned char>(bytes[1]) == 0x8b;
}

common::Result<std::string> gunzip(std::string_view compressed) {
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
        return common::fail("log archive: zlib could not be set up");
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    std::string out;
    std::array<char, 65536> chunk{};
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
        stream.avail_out = static_cast<uInt>(chunk.size());
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            inflateEnd(&stream);
            return common::fail("log archive: not a complete gzip stream");
        }
        out.append(chunk.data(), chunk.size() - stream.avail_out);
        if (out.size() > kMaxUnpackedBytes) {
            inflateEnd(&stream);
            return common::fail("log archive: more than " + std::to_string(kMaxUnpackedBytes) +
                                " bytes unpacked");
        }
        if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
            inflateEnd(&stream);
            return common::fail("log archive: not a complete gzip stream");
        }
    }
    inflateEnd(&stream);
    return out;
}

std::string fieldText(std::string_view header, std::size_t at, std::size_t length) {
    const auto field = header.substr(at, length);
    return std::string(field.substr(0, field.find('\0')));
}

std::optional<std::size_t> octal(std::string_view field) {
    std::size_t value = 0;
    bool digits = false;
    for (const char c : field) {
        if (c >= '0' && c <= '7') {
            value = value * 8 + static_cast<std::size_t>(c - '0');
            digits = true;
            if (value > kMaxUnpackedBytes) {
                return std::nullopt;
            }
        } else if (c == '\0' || c == ' ') {
            if (digits) {
                break;
            }
        } else {
            return std::nullopt;
        }
    }
    return value;
}

struct Member {
    std::string name;
    std::string_view content;
};

// The regular files of a ustar archive; nothing when `tar` is not one.
std::optional<std::vector<Member>> tarMembers(std::string_view tar) {
    if (tar.size() < kBlock || tar.substr(257, 5) != "ustar") {
        return std::nullopt;
    }
    std::vector<Member> members;
    std::size_t at = 0;
    while (at + kBlock <= tar.size()) {
        const auto header = tar.substr(at, kBlock);
        if (header.find_first_not_of('\0') == std::string_view::npos) {
            break;  // the end-of-archive blocks
        }
        const auto size = octal(header.substr(124, 12));
        if (!size) {
            break;
        }
        const char type = header[156];
        const auto prefix = fieldText(header, 345, 155);
        const auto name = fieldText(header, 0, 100);
        const auto start = at + kBlock;
        const auto available = start <= tar.size() ? tar.size() - start : 0;
        if (type == '0' || type == '\0') {
            members.push_back({prefix.empty() ? name : prefix + "/" + name,
                               tar.substr(start, std::min(*size, available))});
        }
        at = start + (*size + kBlock - 1) / kBlock * kBlock;
    }
    return members;
}

std::string_view baseName(std::string_view path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string tail(std::string_view text, std::size_t keep) {
    return std::string(text.size() > keep ? text.substr(text.size() - keep) : text);
}

}  // namespace

common::Result<std::string> systemLogFromArchive(std::string_view archive, std::size_t keep) {
    std::string unpacked;
    std::string_view tar = archive;
    if (isGzip(archive)) {
        auto inflated = gunzip(archive);
        if (!inflated) {
            return inflated;
        }
        unpacked = std::move(*inflated);
        tar = unpacked;
    }
    const auto members = tarMembers(tar);
    if (!members) {
        return tail(tar, keep);
    }
    for (const std::string_view wanted : {"system.log", "syslog", "messages"}) {
        for (const auto& member : *members) {
            if (baseName(member.name) == wanted) {
                return tail(member.content, keep);
            }
        }
    }
    return common::fail("log archive: no system log among its " + std::to_string(members->size()) +
                        " files");
}

}  // namespace whatsminer
