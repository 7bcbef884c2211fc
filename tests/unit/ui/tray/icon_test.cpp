#include "ui/tray/icon.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

std::uint32_t read32(const unsigned char* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}
std::uint16_t read16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

TEST(Icon, IcoHoldsThreeTemplateImagesOf48_32And16) {
    const auto& ico = tray::Icon();
    ASSERT_EQ(ico.size(), 15086U);
    EXPECT_EQ(read16(&ico[2]), 1);  // an icon, not a cursor
    EXPECT_EQ(read16(&ico[4]), 3);
    const int sides[] = {48, 32, 16};
    for (int i = 0; i < 3; ++i) {
        const int side = sides[i];
        const unsigned char* entry = ico.data() + 6 + 16 * i;
        EXPECT_EQ(entry[0], side);
        EXPECT_EQ(entry[1], side);
        EXPECT_EQ(read16(entry + 6), 32);
        const auto size = read32(entry + 8);
        const auto offset = read32(entry + 12);
        ASSERT_LE(offset + size, ico.size());
        const unsigned char* image = ico.data() + offset;
        EXPECT_EQ(read32(image), 40U);
        EXPECT_EQ(read32(image + 4), static_cast<std::uint32_t>(side));
        EXPECT_EQ(read32(image + 8), static_cast<std::uint32_t>(2 * side));
        EXPECT_EQ(read16(image + 14), 32);

        // One colour, the shape only in the alpha channel, the mask set exactly where clear.
        const unsigned char* pixels = image + 40;
        const unsigned char* mask = pixels + side * side * 4;
        const int maskStride = (side + 31) / 32 * 4;
        EXPECT_EQ(size, static_cast<std::uint32_t>(40 + side * side * 4 + maskStride * side));
        int clear = 0;
        int solid = 0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const unsigned char* pixel = pixels + (y * side + x) * 4;
                EXPECT_EQ(pixel[0] | pixel[1] | pixel[2], 0);
                const bool masked = (mask[y * maskStride + x / 8] & (0x80 >> (x % 8))) != 0;
                EXPECT_EQ(masked, pixel[3] == 0) << side << " " << x << "," << y;
                clear += pixel[3] == 0 ? 1 : 0;
                solid += pixel[3] == 255 ? 1 : 0;
            }
        }
        EXPECT_GT(clear, side * side / 2) << side;
        EXPECT_GT(solid, side) << side;
    }
}

TEST(Icon, GlyphStaysInsideTheSquareWithAMargin) {
    const int side = 64;
    const auto rgba = tray::renderIcon(side);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const bool edge = x == 0 || y == 0 || x == side - 1 || y == side - 1;
            if (edge) {
                EXPECT_EQ(rgba[static_cast<std::size_t>((y * side + x) * 4 + 3)], 0)
                    << x << "," << y;
            }
        }
    }
}

}  // namespace
