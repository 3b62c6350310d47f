// SPDX-License-Identifier: GPL-2.0-or-later
// The best-colours GIF frames. Each frame gets a palette made for it on the render's workers
// (ChooseFramePalette); the writer then turns the frames, in order, into frame files that keep
// every pixel whose colour has not visibly changed since it was last drawn (transparent, and
// the frame cut to the rectangle that did change), reusing the palette in use while it serves
// the new frame about as well as the frame's own would (SteadyGifFrames).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "convert/gif_colors.h"
#include "imaging/quantize.h"
#include "imaging/ximage.h"

// What a worker finds out about a frame ahead of the writer.
struct GifFramePalette {
    std::vector<imaging::quant::Color> colors;  // at most 255: one index stays for "keep"
    double error = 0.0;                         // their mean squared error over the frame
};

// The frame's packed RGB pixels, top row first; the picture must be 24-bit.
std::vector<uint8_t> PackedRgb(const CxImage& image);

// The palette the frame would get on its own.
GifFramePalette ChooseFramePalette(const CxImage& image);

class SteadyGifFrames {
  public:
    SteadyGifFrames(int width, int height);

    // Makes the next frame's file (a one-picture GIF of the full screen size whose picture
    // may be smaller, with "keep the previous frame" as its disposal) from its 24-bit picture
    // and the palette ChooseFramePalette gave it. False when the picture is not of the
    // screen's size and depth or the GIF cannot be encoded, with the reason in `error`.
    bool Encode(const CxImage& image, const GifFramePalette& own, std::vector<uint8_t>& file,
                std::string& error);

  private:
    int m_width;
    int m_height;
    bool m_first = true;
    std::vector<uint8_t> m_reference;  // per pixel: the source colour when it was last drawn
    std::vector<uint8_t> m_shown;      // per pixel: the colour on screen
    std::vector<imaging::quant::Color> m_palette;  // the palette in use
};
