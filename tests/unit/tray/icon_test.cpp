#include "ui/tray/icon.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

namespace {

std::uint32_t big32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}
std::uint32_t little32(const unsigned char* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

// Checks the PNG's chunks and returns its RGBA pixels.
std::vector<unsigned char> decodePng(const unsigned char* png, std::size_t size, int side) {
    const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_EQ(std::memcmp(png, signature, 8), 0);
    std::vector<unsigned char> packed;
    for (std::size_t at = 8; at + 12 <= size;) {
        const auto length = big32(png + at);
        const std::string type(reinterpret_cast<const char*>(png + at + 4), 4);
        const auto crc = ::crc32(0L, png + at + 4, length + 4);
        EXPECT_EQ(crc, big32(png + at + 8 + length)) << type;
        if (type == "IHDR") {
            EXPECT_EQ(big32(png + at + 8), static_cast<std::uint32_t>(side));
            EXPECT_EQ(big32(png + at + 12), static_cast<std::uint32_t>(side));
            EXPECT_EQ(png[at + 16], 8);  // bits
            EXPECT_EQ(png[at + 17], 6);  // RGBA
        } else if (type == "IDAT") {
            packed.insert(packed.end(), png + at + 8, png + at + 8 + length);
        }
        at += 12 + length;
    }
    uLongf rawSize = static_cast<uLongf>(side) * (side * 4 + 1);
    std::vector<unsigned char> raw(rawSize);
    EXPECT_EQ(::uncompress(raw.data(), &rawSize, packed.data(), packed.size()), Z_OK);
    EXPECT_EQ(rawSize, raw.size());
    return raw;
}

TEST(Icon, IcoHoldsThreeTemplatePngImagesOf48_32And16) {
    const auto& ico = tray::Icon();
    ASSERT_GE(ico.size(), 6U + 3 * 16);
    EXPECT_EQ(ico[2], 1);  // icon, not cursor
    EXPECT_EQ(ico[4], 3);  // three images
    const int sides[] = {48, 32, 16};
    for (int i = 0; i < 3; ++i) {
        const unsigned char* entry = ico.data() + 6 + 16 * i;
        EXPECT_EQ(entry[0], sides[i]);
        EXPECT_EQ(entry[1], sides[i]);
        const auto size = little32(entry + 8);
        const auto offset = little32(entry + 12);
        ASSERT_LE(offset + size, ico.size());
        const auto raw = decodePng(ico.data() + offset, size, sides[i]);
        // One colour, shape only in the alpha channel: some pixels clear, some solid.
        int clear = 0;
        int solid = 0;
        for (int y = 0; y < sides[i]; ++y) {
            const auto* row = raw.data() + y * (sides[i] * 4 + 1);
            EXPECT_EQ(row[0], 0);
            for (int x = 0; x < sides[i]; ++x) {
                const auto* pixel = row + 1 + 4 * x;
                EXPECT_EQ(pixel[0] | pixel[1] | pixel[2], 0);
                clear += pixel[3] == 0 ? 1 : 0;
                solid += pixel[3] == 255 ? 1 : 0;
            }
        }
        EXPECT_GT(clear, sides[i] * sides[i] / 2) << sides[i];
        EXPECT_GT(solid, sides[i]) << sides[i];
    }
}

}  // namespace
