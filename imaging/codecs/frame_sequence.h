// SPDX-License-Identifier: GPL-2.0-or-later
// The frames of an animated picture (GIF, WebP, APNG, AVIF) as viewers show them, composed
// one after the other in a single pass, each with the time it stays on screen.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/codecs/codec.h"

namespace codecs {

// How long a frame stays on screen: num / den seconds. A den of 0 means the source says
// nothing (a still picture).
struct FrameTime {
    int64_t num = 0;
    int64_t den = 0;
    bool known() const { return den > 0; }
    // The same length of time, however written (1/10 is 100/1000); unknown equals unknown.
    bool operator==(const FrameTime& o) const {
        if (!known() || !o.known()) return known() == o.known();
        return static_cast<__int128>(num) * o.den == static_cast<__int128>(o.num) * den;
    }
};

class FrameSequence {
  public:
    virtual ~FrameSequence() = default;
    // The frames in the file (0 when it cannot be read at all).
    virtual int32_t frameCount() const = 0;
    // The index of the frame the next decodeNext() delivers.
    virtual int32_t nextFrame() const = 0;
    // Composes the next frame. With `image` it also delivers it there (frame index, the
    // file's frame count and, for a GIF, the delay set); with nullptr it only moves on. After
    // a failure every later frame fails too.
    virtual tessaline::Status decodeNext(CxImage* image) = 0;
    // The time on screen of the frame the last decodeNext() composed.
    virtual FrameTime lastDuration() const = 0;
};

// The frames of `data` (which must outlive the sequence) read as `format`: GIF, WebP, PNG
// (APNG) or AVIF; nullptr for any other format. A file of the format that holds a single
// picture is a sequence of one frame.
std::unique_ptr<FrameSequence> OpenFrameSequence(ImageFormat format, Bytes data);

// For the format readers: frame `frame` of `data`, composed through a sequence kept per
// thread for the last file read, so that reading frame n + 1 after frame n continues where
// it was rather than composing the animation again from its first frame.
tessaline::Status ReadSequenceFrame(ImageFormat format, Bytes data, int32_t frame, CxImage& image);

// True for a PNG whose animation control chunk comes before its image data (an APNG).
// `head` may be the whole file or only its start.
bool IsAnimatedPng(Bytes head);
// True for a WebP file with the animation flag set.
bool IsAnimatedWebp(Bytes head);
// True for an AVIF image sequence (its file type brand is "avis").
bool IsAvifSequence(Bytes head);

// Readers of the animated formats' frames one by one (for OpenFrameSequence).
std::unique_ptr<FrameSequence> OpenWebpSequence(Bytes data);
std::unique_ptr<FrameSequence> OpenApngSequence(Bytes data);
std::unique_ptr<FrameSequence> OpenAvifSequence(Bytes data);

// Stores a top-down RGBA picture in `image` as 24 bits, with an alpha plane only when some
// pixel is not opaque. False when out of memory.
bool StoreRgba(const uint8_t* rgba, uint32_t width, uint32_t height, size_t stride,
               ImageFormat format, CxImage& image);

}  // namespace codecs
