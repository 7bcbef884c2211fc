#pragma once

// The agent's status-bar icon: a pickaxe, drawn here rather than shipped as a file. It is one
// colour with an alpha channel, so it works as a template image (only the transparency counts).

#include <cstdint>
#include <vector>

namespace tray {

// PNG of size × size pixels, RGBA, the glyph in the colour `rgb` (0xRRGGBB) on transparency.
std::vector<unsigned char> iconPng(int size, std::uint32_t rgb = 0x000000);

// ICO holding the 48×48, 32×32 and 16×16 PNG images, in that order, in black.
const std::vector<unsigned char>& Icon();

}  // namespace tray
