#include "ui/tray/icon.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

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

void put32(std::vector<unsigned char>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<unsigned char>((value >> (8 * i)) & 0xff));
    }
}

void put16(std::vector<unsigned char>& out, std::uint16_t value) {
    out.push_back(static_cast<unsigned char>(value & 0xff));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

// One icon image: a bitmap header, the BGRA pixels from the bottom row up, and the 1-bit mask
// (set where the pixel is fully clear), each mask row padded to 32 bits.
std::vector<unsigned char> iconImage(int size) {
    const auto rgba = renderIcon(size);
    const int maskStride = (size + 31) / 32 * 4;
    std::vector<unsigned char> out;
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(size));
    put32(out, static_cast<std::uint32_t>(size * 2));  // colour and mask together
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);  // uncompressed
    put32(out, static_cast<std::uint32_t>(size * size * 4 + maskStride * size));
    for (int i = 0; i < 4; ++i) {
        put32(out, 0);
    }
    for (int y = size - 1; y >= 0; --y) {
        for (int x = 0; x < size; ++x) {
            const auto* pixel = &rgba[static_cast<std::size_t>((y * size + x) * 4)];
            out.insert(out.end(), {pixel[2], pixel[1], pixel[0], pixel[3]});
        }
    }
    for (int y = size - 1; y >= 0; --y) {
        std::vector<unsigned char> row(static_cast<std::size_t>(maskStride), 0);
        for (int x = 0; x < size; ++x) {
            if (rgba[static_cast<std::size_t>((y * size + x) * 4 + 3)] == 0) {
                row[static_cast<std::size_t>(x / 8)] |= static_cast<unsigned char>(0x80 >> (x % 8));
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

}  // namespace

std::vector<unsigned char> renderIcon(int size) {
    constexpr int kSamples = 4;  // per axis, for smooth edges
    std::vector<unsigned char> rgba;
    rgba.reserve(static_cast<std::size_t>(size * size * 4));
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            int covered = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const Point p{(x + (sx + 0.5) / kSamples) / size,
                                  (y + (sy + 0.5) / kSamples) / size};
                    covered += inGlyph(p) ? 1 : 0;
                }
            }
            rgba.insert(
                rgba.end(),
                {0, 0, 0, static_cast<unsigned char>(covered * 255 / (kSamples * kSamples))});
        }
    }
    return rgba;
}

const std::vector<unsigned char>& Icon() {
    static const std::vector<unsigned char> icon = [] {
        const int sizes[] = {48, 32, 16};
        std::vector<std::vector<unsigned char>> images;
        for (int size : sizes) {
            images.push_back(iconImage(size));
        }
        std::vector<unsigned char> out;
        put16(out, 0);  // reserved
        put16(out, 1);  // an icon, not a cursor
        put16(out, static_cast<std::uint16_t>(images.size()));
        auto offset = static_cast<std::uint32_t>(6 + 16 * images.size());
        for (std::size_t i = 0; i < images.size(); ++i) {
            out.insert(out.end(), {static_cast<unsigned char>(sizes[i]),
                                   static_cast<unsigned char>(sizes[i]), 0, 0});
            put16(out, 1);   // planes
            put16(out, 32);  // bits per pixel
            put32(out, static_cast<std::uint32_t>(images[i].size()));
            put32(out, offset);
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
