// SPDX-License-Identifier: GPL-2.0-or-later
// The frames of a GIF as viewers show them, decoded one after the other in a single pass.
//
// Every frame is composed on the logical screen: the screen as the earlier frames and their
// disposal methods left it (0 and 1 keep, 2 clears the frame's area to transparent, 3 puts
// back what was there before), then the frame's pixels on top except its transparent index.
// Each frame is given at the screen's size (widened to hold the first image if the screen is
// smaller). It stays an 8-bit picture with the frame's own colour table when every composed
// pixel is one of its colours (and uncovered parts can take its transparent index); otherwise
// it becomes 24 bits, with an alpha plane where parts of the screen are still transparent.
#pragma once

#include <memory>

#include "imaging/codecs/codec.h"

namespace codecs {

class GifFrameSequence {
  public:
    // `data` must outlive the sequence.
    explicit GifFrameSequence(Bytes data);
    ~GifFrameSequence();
    GifFrameSequence(const GifFrameSequence&) = delete;
    GifFrameSequence& operator=(const GifFrameSequence&) = delete;

    // The images in the file, counted without decoding (0 for data that is not a GIF).
    int32_t frameCount() const;
    // The index of the frame the next decodeNext() delivers.
    int32_t nextFrame() const;
    // The delay of the frame the last decodeNext() composed, in hundredths of a second.
    uint32_t lastDelay() const;

    // Composes the next frame. With `image` it also delivers the frame there (frame index and
    // the file's frame count set); with nullptr it only moves on. A failure, with the picture
    // empty, when the frame cannot be decoded; every later frame then fails too, since it
    // would be drawn over a screen that is not known.
    tessaline::Status decodeNext(CxImage* image);

  private:
    struct State;
    std::unique_ptr<State> m;
};

}  // namespace codecs
