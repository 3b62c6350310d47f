// SPDX-License-Identifier: GPL-2.0-or-later
// The best-colours GIF frames. Each frame gets a palette made for it on the render's workers
// (ChooseFramePalette); the writer then turns the frames, in order, into frame files that keep
// every pixel whose colour has not visibly changed since it was last drawn (transparent, and
// the frame cut to the rectangle that did change), reusing the palette in use while it serves
// the new frame about as well as the frame's own would (SteadyGifFrames).
//
// A frame's pixels whose alpha is below half are transparent: they take the transparent index.
// Where one of them lies on a pixel a frame before left showing, the frame before is disposed
// to the background (cleared to transparent) when it ends, its rectangle widened to take in
// every such pixel, and the frame draws again what it shows inside that rectangle.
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

// The palette the frame would get on its own, made from the pixels it shows.
GifFramePalette ChooseFramePalette(const CxImage& image);

// One frame on its way to its frame file. SteadyGifFrames::Plan fills it in list order; the
// rest is the frame's own until Show, which also goes in list order.
struct SteadyGifFrame {
    bool first = false;           // the first frame: drawn whole, nothing kept
    std::vector<uint8_t> rgb;     // the picture, packed, top row first
    std::vector<uint8_t> keep;    // per pixel: 1 where the screen stays as it is
    std::vector<uint8_t> hidden;  // per pixel: 1 where it is transparent; empty when none is
    imaging::quant::Rect rect;    // what the frame draws
    std::vector<imaging::quant::Color> palette;  // its colour table; index size() is "keep"
    std::vector<uint8_t> indices;                // the rectangle's pixels, once dithered
    // The frame before is disposed to the background over `cleared` (its own rectangle and
    // every pixel this frame hides that it left showing): see SteadyGifFrames::ClearAfter.
    bool clearsBefore = false;
    imaging::quant::Rect cleared;
    bool disposed = false;  // this frame is cleared when it ends
};

class SteadyGifFrames {
  public:
    SteadyGifFrames(int width, int height);

    // Makes the next frame's file (a one-picture GIF of the full screen size whose picture
    // may be smaller, with "keep the previous frame" as its disposal) from its 24-bit picture
    // and the palette ChooseFramePalette gave it. False when the picture is not of the
    // screen's size and depth or the GIF cannot be encoded, with the reason in `error`.
    // The same as Plan, Dither, Show and Write in a row.
    bool Encode(const CxImage& image, const GifFramePalette& own, std::vector<uint8_t>& file,
                std::string& error);

    // The steps of Encode, for frames made on several threads. Plan and Show must be called
    // in list order, one at a time, each frame's Show after its Plan and Dither; Dither and
    // Write may run on any thread, for several frames at once. The bytes are Encode's.
    //
    // Plan decides which pixels the frame draws and with which palette (what the frames
    // before it left decides that); false, with nothing changed, for a picture or palette
    // Encode refuses.
    bool Plan(const CxImage& image, const GifFramePalette& own, SteadyGifFrame& frame,
              std::string& error);
    void Dither(SteadyGifFrame& frame) const;
    // Leaves out the drawn pixels whose colour is on screen already, and notes the rest there.
    void Show(SteadyGifFrame& frame);
    bool Write(SteadyGifFrame& frame, std::vector<uint8_t>& file, std::string& error) const;
    // Makes a written frame one that is cleared when it ends, over `cleared` (which holds its
    // rectangle; the pixels added show what is under them), as the next frame's plan asked
    // (its clearsBefore); Write then makes its file again.
    static void ClearAfter(SteadyGifFrame& frame, const imaging::quant::Rect& cleared);

  private:
    int m_width;
    int m_height;
    bool m_first = true;
    // Plan's: per pixel, the source colour when it was last drawn, and the palette in use.
    std::vector<uint8_t> m_reference;
    std::vector<imaging::quant::Color> m_palette;
    std::vector<uint8_t> m_clear;  // per pixel: 1 where the screen is transparent
    imaging::quant::Rect m_lastRect;
    std::vector<uint8_t> m_shown;       // Show's: per pixel, the colour on screen
    std::vector<uint8_t> m_shownClear;  // and 1 where it is transparent
};
