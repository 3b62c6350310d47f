// SPDX-License-Identifier: GPL-2.0-or-later
// Reading a still picture straight at the size it is wanted.
#pragma once

#include <string>

#include "imaging/ximage.h"

namespace imaging {

// The picture Load(path, formatCode) followed by Resample(width, height, 1) makes, byte for
// byte; a file that cannot be read leaves the picture empty with Load's message. JPEG and
// non-interlaced PNG files of 8 bits a pixel or more are resampled row by row as they are decoded,
// so the whole source picture is never held; everything else is read whole and then resampled.
// Returns IsValid().
bool LoadResampled(CxImage& image, const std::string& path, int formatCode, long width,
                   long height);

}  // namespace imaging
