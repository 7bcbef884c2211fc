#include "ui/tray/icon.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

namespace tray {
namespace {

struct Point {
    double x;
    double y;
};

double distanceToSegment(Point p, Point a, Point b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double t =
        std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// The glyph in a unit square (y grows downwards): a handle from the lower left to the head, and
// a crescent head bent around a centre further down the handle, tapering to two points.
bool inGlyph(Point p) {
    constexpr Point kHandleTop{0.64, 0.36};
    constexpr Point kHandleEnd{0.13, 0.87};
    if (distanceToSegment(p, kHandleTop, kHandleEnd) < 0.065) {
        return true;
    }
    constexpr double kRadius = 0.56;
    const double diagonal = kRadius / std::numbers::sqrt2;
    const Point centre{kHandleTop.x - diagonal, kHandleTop.y + diagonal};
    const double angle = std::atan2(p.y - centre.y, p.x - centre.x);
    const double towardsHead = -std::numbers::pi / 4;
    const double spread = std::abs(angle - towardsHead) / (std::numbers::pi * 0.32);
    if (spread > 1) {
        return false;
    }
    const double halfWidth = 0.012 + 0.085 * (1 - spread * spread);
    return std::abs(std::hypot(p.x - centre.x, p.y - centre.y) - kRadius) < halfWidth;
}

void put32(std::vector<unsigned char>& out, std::uint32_t value, bool bigEndian) {
    for (int i = 0; i < 4; ++i) {
        const int shift = bigEndian ? 24 - 8 * i : 8 * i;
        out.push_back(static_cast<unsigned char>((value >> shift) & 0xff));
    }
}

void put16(std::vector<unsigned char>& out, std::uint16_t value) {
    out.push_back(static_cast<unsigned char>(value & 0xff));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

void pngChunk(std::vector<unsigned char>& out, std::string_view type,
              const std::vector<unsigned char>& data) {
    put32(out, static_cast<std::uint32_t>(data.size()), true);
    const auto start = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    const auto crc = ::crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
    put32(out, static_cast<std::uint32_t>(crc), true);
}

}  // namespace

std::vector<unsigned char> iconPng(int size, std::uint32_t rgb) {
    constexpr int kSamples = 4;  // per axis, for smooth edges
    std::vector<unsigned char> raw;
    for (int y = 0; y < size; ++y) {
        raw.push_back(0);  // filter: none
        for (int x = 0; x < size; ++x) {
            int covered = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const Point p{(x + (sx + 0.5) / kSamples) / size,
                                  (y + (sy + 0.5) / kSamples) / size};
                    covered += inGlyph(p) ? 1 : 0;
                }
            }
            raw.push_back(static_cast<unsigned char>(rgb >> 16));
            raw.push_back(static_cast<unsigned char>(rgb >> 8));
            raw.push_back(static_cast<unsigned char>(rgb));
            raw.push_back(static_cast<unsigned char>(covered * 255 / (kSamples * kSamples)));
        }
    }
    uLongf packedSize = ::compressBound(static_cast<uLong>(raw.size()));
    std::vector<unsigned char> packed(packedSize);
    ::compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9);
    packed.resize(packedSize);

    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<unsigned char> header;
    put32(header, static_cast<std::uint32_t>(size), true);
    put32(header, static_cast<std::uint32_t>(size), true);
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
    pngChunk(png, "IHDR", header);
    pngChunk(png, "IDAT", packed);
    pngChunk(png, "IEND", {});
    return png;
}

const std::vector<unsigned char>& Icon() {
    static const std::vector<unsigned char> icon = [] {
        const int sizes[] = {48, 32, 16};
        std::vector<std::vector<unsigned char>> images;
        for (int size : sizes) {
            images.push_back(iconPng(size));
        }
        std::vector<unsigned char> out;
        put16(out, 0);  // reserved
        put16(out, 1);  // icon
        put16(out, static_cast<std::uint16_t>(images.size()));
        std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
        for (std::size_t i = 0; i < images.size(); ++i) {
            out.push_back(static_cast<unsigned char>(sizes[i]));
            out.push_back(static_cast<unsigned char>(sizes[i]));
            out.push_back(0);  // no palette
            out.push_back(0);
            put16(out, 1);   // planes
            put16(out, 32);  // bits per pixel
            put32(out, static_cast<std::uint32_t>(images[i].size()), false);
            put32(out, offset, false);
            offset += static_cast<std::uint32_t>(images[i].size());
        }
        for (const auto& image : images) {
            out.insert(out.end(), image.begin(), image.end());
        }
        return out;
    }();
    return icon;
}

}  // namespace tray
