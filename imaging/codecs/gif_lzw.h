// SPDX-License-Identifier: GPL-2.0-or-later
// The LZW coding of a GIF image's pixels, with an optional loss: the image data as a GIF
// decoder reads it after the image descriptor's minimum code size byte.
//
// The stream starts with a clear code, widens its codes as the table grows, starts a new table
// (a clear code) when the 12-bit table is full and ends with the end code, packed into data
// sub-blocks of at most 255 bytes, each with its length byte first.
//
// With a loss, a pixel may be coded as another colour of the frame's table that lies within
// the loss's bound of its own colour (squared RGB distance, GifLossBound), so that the string
// being coded goes on as one that is already in the table. The colour error so accepted is
// carried on to the next pixel of the row, so that an area keeps its mean colour. Indices
// without a colour (beyond the table, or the transparent one) are only ever coded as themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace codecs {

// The largest loss level (0 codes every pixel as it is).
inline constexpr int kGifLossMax = 200;

// The largest squared RGB distance between a pixel's colour and the colour it may be coded as
// at `level` (clamped to 0..kGifLossMax); 0 at level 0.
int GifLossBound(int level);

struct GifLzwLoss {
    int level = 0;                    // 0..kGifLossMax
    const uint8_t* colors = nullptr;  // RGB triples, colorCount of them
    int colorCount = 0;
    int transparent = -1;  // an index that stands for no colour (< 0: none)
    // What the transparent index means at each pixel (RGBA, four bytes a pixel in the indices'
    // layout; an alpha of 0 where it is not known): `underShown` the colour on screen under the
    // frame, `underMeant` the colour the frame as it stands (without a loss) leaves there. With
    // both, a pixel may be coded transparent when the screen under it is within the bound of
    // its colour, and a transparent pixel as a colour within the bound of what it means.
    const uint8_t* underShown = nullptr;
    const uint8_t* underMeant = nullptr;
};

// Codes the `width` * `height` indices (top row first) with `minCodeSize` (2..8; each index
// is taken modulo 1 << minCodeSize, as giflib's encoder does) and appends the data sub-blocks
// to `out`, without the empty block that closes them. `loss` may be null (lossless). `coded`,
// when given, receives the indices as a decoder will read them.
//
// One coder may code any number of frames, one after the other; it holds the tables so that
// a frame costs no allocation beyond the output.
class GifLzwEncoder {
  public:
    GifLzwEncoder();
    ~GifLzwEncoder();
    GifLzwEncoder(const GifLzwEncoder&) = delete;
    GifLzwEncoder& operator=(const GifLzwEncoder&) = delete;

    void Encode(const uint8_t* indices, int width, int height, int minCodeSize,
                const GifLzwLoss* loss, std::vector<uint8_t>& out,
                std::vector<uint8_t>* coded = nullptr);

  private:
    struct Tables;
    std::unique_ptr<Tables> m;
};

}  // namespace codecs
