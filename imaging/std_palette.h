// The fixed palettes every reduced frame uses, and an exact fast nearest-entry search for the
// 256-entry one.
#pragma once

#include <array>
#include <cstdint>

#include "imaging/ximage.h"

namespace imaging {

// The 256-entry standard palette (fourth bytes 0).
const std::array<RGBQUAD, 256>& StandardPalette256();
// The 16-entry standard palette for 4-bit pictures.
const std::array<RGBQUAD, 16>& StandardPalette16();

// The index GetNearestIndex would find in the 256-entry standard palette for (r, g, b): the
// first exact match, else the lowest index among the nearest entries. Answers from a table of
// candidate entries per colour cell, so only a handful of entries are compared.
uint8_t StandardPaletteNearest(uint8_t r, uint8_t g, uint8_t b);

}  // namespace imaging
