// SPDX-License-Identifier: GPL-2.0-or-later
#include "imaging/orientation.h"

#include <cstring>

namespace imaging {

// Turns a stored picture upright by filling a second image and then handing its contents back to
// the caller's image. A rotation and mirror flag can first be reduced to one of the eight
// orientation numbers. ApplyOrientation walks the pixels of the shown picture and asks SourceMap
// which stored pixel belongs at each place, so no target pixel is missed. SourceMap counts lines
// from the top while the images keep rows bottom first, so row numbers are flipped on both sides.
bool NeedsTurning(int orientation) {
    return orientation >= 2 && orientation <= 8;
}

int OrientationFromRotation(int clockwiseDegrees, bool mirrored) {
    // Adding 360 after the first remainder brings negative turns into range: -90 becomes 270,
    // quarter 3, which gives 8 plain or 7 mirrored.
    int quarter = ((clockwiseDegrees % 360) + 360) % 360 / 90;
    // Turn, then mirror left to right: mirroring composes as the table below.
    static constexpr int kPlain[4] = {1, 6, 3, 8};
    static constexpr int kMirrored[4] = {2, 5, 4, 7};
    return mirrored ? kMirrored[quarter] : kPlain[quarter];
}

namespace {

// Where the shown pixel (x, y), counted from the top-left of the shown picture, comes from in
// the stored picture of size w x h, also counted from its top-left.
struct SourceMap {
    int orientation;
    long w, h;
    void operator()(long x, long y, long& sx, long& sy) const {
        switch (orientation) {
            case 2:
                sx = w - 1 - x;
                sy = y;
                break;
            case 3:
                sx = w - 1 - x;
                sy = h - 1 - y;
                break;
            case 4:
                sx = x;
                sy = h - 1 - y;
                break;
            case 5:
                sx = y;
                sy = x;
                break;
            // For a stored 4 x 2 picture, shown (0, 0) reads stored (0, 1): a clockwise turn
            // brings the bottom-left pixel to the top-left.
            case 6:
                sx = y;
                sy = h - 1 - x;
                break;
            case 7:
                sx = w - 1 - y;
                sy = h - 1 - x;
                break;
            case 8:
                sx = w - 1 - y;
                sy = x;
                break;
            default:
                sx = x;
                sy = y;
                break;
        }
    }
};

}  // namespace

bool ApplyOrientation(CxImage& image, int orientation) {
    if (!NeedsTurning(orientation) || !image.IsValid()) return true;
    const long w = image.GetWidth();
    const long h = image.GetHeight();
    const bool swap = orientation >= 5;
    const long ow = swap ? h : w;
    const long oh = swap ? w : h;
    const uint32_t bpp = image.GetBpp();

    CxImage turned;
    turned.CopyInfo(image);
    if (!turned.Create(static_cast<uint32_t>(ow), static_cast<uint32_t>(oh), bpp,
                       image.GetType())) {
        return false;
    }
    if (bpp <= 8) turned.SetPalette(image.GetPalette(), image.GetNumColors());
    const bool alpha = image.AlphaIsValid();
    if (alpha && !turned.AlphaCreate()) return false;

    // The map needs the stored size, not ow and oh, because its results are stored coordinates.
    const SourceMap map{orientation, w, h};
    for (long y = 0; y < oh; ++y) {
        // Rows are stored bottom first: row index = height - 1 - top-down line.
        uint8_t* dstRow = turned.GetBits(static_cast<int32_t>(oh - 1 - y));
        for (long x = 0; x < ow; ++x) {
            long sx = 0, sy = 0;
            map(x, y, sx, sy);
            const long srcRowIndex = h - 1 - sy;
            if (bpp == 24) {
                const uint8_t* src = image.GetBits(static_cast<int32_t>(srcRowIndex)) + sx * 3;
                std::memcpy(dstRow + x * 3, src, 3);
            } else if (bpp == 8) {
                dstRow[x] = image.GetBits(static_cast<int32_t>(srcRowIndex))[sx];
            } else {
                turned.SetPixelIndex(x, oh - 1 - y, image.GetPixelIndex(sx, srcRowIndex));
            }
            if (alpha) turned.AlphaSet(x, oh - 1 - y, image.AlphaGet(sx, srcRowIndex));
        }
    }
    // Resolution belongs to an axis, so it changes places together with width and height.
    turned.SetXDPI(swap ? image.GetYDPI() : image.GetXDPI());
    turned.SetYDPI(swap ? image.GetXDPI() : image.GetYDPI());
    // The caller's image is first modified here, which is why the failure returns above leave it
    // as it was.
    image.Transfer(turned);
    return true;
}

}  // namespace imaging
