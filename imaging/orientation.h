// SPDX-License-Identifier: GPL-2.0-or-later
// Turning a picture upright: the eight orientations of the Exif and TIFF orientation tag
// (0x0112), which also describe every display rotation and flip of a video stream.
#pragma once

#include "imaging/ximage.h"

namespace imaging {

// The tag's values. Each names how the stored rows must be turned to show the picture.
enum class Orientation : int {
    TopLeft = 1,      // as stored
    TopRight = 2,     // mirrored left to right
    BottomRight = 3,  // turned 180 degrees
    BottomLeft = 4,   // mirrored top to bottom
    LeftTop = 5,      // transposed (mirrored across the main diagonal)
    RightTop = 6,     // turned 90 degrees clockwise
    RightBottom = 7,  // transversed (mirrored across the other diagonal)
    LeftBottom = 8,   // turned 90 degrees counter-clockwise
};

// True for 2..8: the stored picture is not the one to show.
bool NeedsTurning(int orientation);

// The orientation that shows a video turned `clockwiseDegrees` (a multiple of 90, any sign)
// and then, if `mirrored`, flipped left to right.
int OrientationFromRotation(int clockwiseDegrees, bool mirrored);

// Turns the picture upright in place: pixels, alpha plane and palette come along, and width
// and height swap for 5..8. Values outside 2..8 leave it as it is. False only when the memory
// for the turned copy is refused; the picture is then unchanged.
bool ApplyOrientation(CxImage& image, int orientation);

}  // namespace imaging
