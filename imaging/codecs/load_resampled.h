// SPDX-License-Identifier: GPL-2.0-or-later
// Reading a still picture straight at the size it is wanted.
#pragma once

#include <span>
#include <string>

#include "imaging/codecs/codec.h"
#include "imaging/frame_shape.h"
#include "imaging/ximage.h"

namespace imaging {

// The picture Load(path, formatCode) followed by Resample(width, height, 1) makes, byte for
// byte; a file that cannot be read leaves the picture empty with Load's message. JPEG and
// non-interlaced PNG files of 8 bits a pixel or more are resampled row by row as they are decoded,
// so the whole source picture is never held; everything else is read whole and then resampled.
// Returns IsValid().
bool LoadResampled(CxImage& image, const std::string& path, int formatCode, long width,
                   long height);

// The picture Decode(data, formatCode) makes, resampled with Resample(width, height, 1) to the
// size `size` picks from the decoded picture's size (false: kept as it is), byte for byte.
// `size` is called with the upright picture's size as soon as it is known (again, with the
// same size, when the row-by-row road gives way to the whole one): a JPEG or PNG is then read
// row by row from its header on, never whole. A file that cannot be read is left empty with
// Decode's message, `size` called or not. Returns IsValid().
bool DecodeResampled(CxImage& image, std::span<const uint8_t> data, int formatCode,
                     const codecs::ResampleSize& size);

// The picture read and brought to width x height by ShapePicture(shape). A plain shape is
// LoadResampled itself; a smooth one reads a JPEG at the smallest DCT scale that gives at
// least twice the pixels its place in the frame spans (LeastReadSize), so that the area
// average starts from a fraction of the samples. Returns IsValid(), the picture at the frame's size
// when shaped.
bool LoadShaped(CxImage& image, const std::string& path, int formatCode, long width, long height,
                const FrameShape& shape);

}  // namespace imaging
