// SPDX-License-Identifier: GPL-2.0-or-later
// Nearest-pixel resampling fed one decoded row at a time.
//
// A reader that decodes rows top to bottom hands each stored row to Put; the resampler copies
// the pixels the output needs from it and keeps nothing else, so a large photo is never held
// whole. The output is the picture that decoding whole, turning it upright by its orientation
// tag and then calling CxImage::Resample(width, height, 1) makes, byte for byte: the same
// source pixel for every output pixel, the same palette, alpha plane, descriptive information
// and remembered lookup.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "imaging/ximage.h"

namespace codecs {

class RowResampler {
  public:
    // Whether rows of a stored picture of this size, turned by `orientation` (1..8; anything
    // else leaves it as stored), can be resampled to outWidth x outHeight this way. Equal
    // sizes are refused: Resample keeps such a picture as it is, so there is nothing to save.
    static bool Applies(uint32_t storedWidth, uint32_t storedHeight, int orientation, long outWidth,
                        long outHeight);

    // Makes the output picture: `info` is the descriptive information the whole picture would
    // carry after decoding and turning it (its resolution already swapped for a turn by a
    // quarter). depth is 8 or 24; `palette` the 256 entries of an 8-bit picture; `alpha` asks
    // for an alpha plane. False when the memory is refused.
    bool Start(uint32_t storedWidth, uint32_t storedHeight, int orientation, long outWidth,
               long outHeight, uint32_t depth, const RGBQUAD* palette, bool alpha,
               const ImageInfo& info);

    // True when stored row `y` (counted from the top) gives the output any pixel.
    bool Wants(uint32_t y) const;
    // Stored row `y` (from the top): `pixels` as the picture's rows hold them (1 or 3 bytes a
    // pixel, blue first), `alpha` one byte a pixel, or null without an alpha plane.
    void Put(uint32_t y, const uint8_t* pixels, const uint8_t* alpha);
    // Finishes the picture after the last row and moves it into `image`.
    void Finish(CxImage& image);

  private:
    CxImage m_out;
    uint32_t m_bytes = 3;   // per pixel
    bool m_across = false;  // stored rows become output columns (orientations 5..8)
    long m_outWidth = 0;
    long m_outHeight = 0;
    // Each output line (a row, or a column when m_across) with the stored row it comes
    // from, sorted by that row.
    std::vector<std::pair<uint32_t, uint32_t>> m_lines;
    // For stored row y, its lines are m_lines[m_first[y]] up to m_lines[m_first[y + 1]].
    std::vector<uint32_t> m_first;
    // For each position along an output line, the stored column it reads.
    std::vector<uint32_t> m_columns;
};

}  // namespace codecs
