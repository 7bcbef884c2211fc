#pragma once

// The agent's status-bar icon: a pickaxe, drawn here rather than shipped as a file. It is one
// colour (black) with an alpha channel, so it works as a template image: only the transparency
// counts.

#include <vector>

namespace tray {

// A Windows ICO image of 15,086 bytes holding three 32-bit (BGRA) images of 48×48, 32×32 and
// 16×16 pixels, in that order.
const std::vector<unsigned char>& Icon();

// The glyph as size × size RGBA pixels, rows from the top.
std::vector<unsigned char> renderIcon(int size);

}  // namespace tray
