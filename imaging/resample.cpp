// SPDX-License-Identifier: GPL-2.0-or-later
// Nearest-pixel resampling (mode 1), replacing the picture in place.
#include <array>
#include <cstring>
#include <vector>

#include "imaging/reference_walk.h"
#include "imaging/ximage.h"

namespace imaging {

// Resizes a picture by nearest pixel and replaces it in place. Both roads build a temporary
// picture, fill it and hand it over with Transfer at the end, so a refused Create leaves the
// source as it was. Resample handles 24-bit and 8-bit pictures through row pointers and a table of
// source columns, and passes other depths on to ResampleWalk, which goes through the pixel
// accessors. Both take their source coordinates from ResampleSource and so pick the same pixels.
bool ResampleWalk(CxImage& image, long newWidth, long newHeight) {
    if (newWidth <= 0 || newHeight <= 0) return false;
    const long w = image.GetWidth(), h = image.GetHeight();
    if (newWidth == w && newHeight == h) return true;
    const float xScale = ResampleScale(w, newWidth);
    const float yScale = ResampleScale(h, newHeight);

    CxImage tmp;
    tmp.CopyInfo(image);
    if (!tmp.Create(static_cast<uint32_t>(newWidth), static_cast<uint32_t>(newHeight),
                    image.GetBpp(), image.GetType()))
        return false;
    // Must come before the pixel loop, since SetPixelColor searches this palette for its index.
    // SetPalette trims 256 to the entries the picture has and does nothing at 24 bits.
    tmp.SetPalette(image.GetPalette(), 256);

    for (long y = 0; y < newHeight; ++y) {
        const long sy = ResampleSource(y, yScale);
        for (long x = 0; x < newWidth; ++x) {
            const long sx = ResampleSource(x, xScale);
            // The final false leaves alpha out; the plane is created and filled separately below.
            tmp.SetPixelColor(x, y, image.GetPixelColor(sx, sy), false);
        }
    }
    if (image.AlphaIsValid()) {
        tmp.AlphaCreate();
        for (long y = 0; y < newHeight; ++y) {
            const long sy = ResampleSource(y, yScale);
            for (long x = 0; x < newWidth; ++x)
                tmp.AlphaSet(x, y, image.AlphaGet(ResampleSource(x, xScale), sy));
        }
    }
    image.Transfer(tmp);
    return true;
}

}  // namespace imaging

bool CxImage::Resample(long newWidth, long newHeight, int mode, CxImage* dst) {
    (void)mode;  // nearest pixel is the only mode the converter uses
    // Only in-place resizing is done: a non-null dst is turned down before anything is touched.
    if (dst) return false;
    const uint32_t bpp = GetBpp();
    if (!IsValid() || (bpp != 24 && bpp != 8))
        return imaging::ResampleWalk(*this, newWidth, newHeight);

    if (newWidth <= 0 || newHeight <= 0) return false;
    const long w = GetWidth(), h = GetHeight();
    if (newWidth == w && newHeight == h) return true;
    const float xScale = imaging::ResampleScale(w, newWidth);
    const float yScale = imaging::ResampleScale(h, newHeight);

    CxImage tmp;
    tmp.CopyInfo(*this);
    if (!tmp.Create(static_cast<uint32_t>(newWidth), static_cast<uint32_t>(newHeight), bpp,
                    GetType()))
        return false;
    tmp.SetPalette(GetPalette(), 256);

    // Source column of each destination column, worked out once and shared by the pixel and alpha
    // loops. From 5 columns to 3 the scale is about 1.6667, which gives columns 0, 1 and 3.
    std::vector<uint32_t> srcX(static_cast<size_t>(newWidth));
    for (long x = 0; x < newWidth; ++x)
        srcX[x] = static_cast<uint32_t>(imaging::ResampleSource(x, xScale));

    if (bpp == 24) {
        for (long y = 0; y < newHeight; ++y) {
            const uint8_t* s = GetBits(static_cast<int32_t>(imaging::ResampleSource(y, yScale)));
            uint8_t* d = tmp.GetBits(static_cast<int32_t>(y));
            for (long x = 0; x < newWidth; ++x) {
                const uint8_t* p = s + srcX[x] * 3;
                d[0] = p[0];
                d[1] = p[1];
                d[2] = p[2];
                d += 3;
            }
        }
    } else {
        // Writing a palette colour back stores the first index holding that colour, so a
        // later duplicate entry collapses onto the earlier one.
        const std::array<uint8_t, 256> remap = imaging::FirstIndexOfEachColour(GetPalette());
        for (long y = 0; y < newHeight; ++y) {
            const uint8_t* s = GetBits(static_cast<int32_t>(imaging::ResampleSource(y, yScale)));
            uint8_t* d = tmp.GetBits(static_cast<int32_t>(y));
            for (long x = 0; x < newWidth; ++x) d[x] = remap[s[srcX[x]]];
        }
        // Leave the remembered lookup as the colour-by-colour walk would: holding the colour
        // of the last pixel written.
        const long lx = newWidth - 1, ly = newHeight - 1;
        // Read before Transfer, while this picture still holds its old pixels and alpha.
        const RGBQUAD last = GetPixelColor(srcX[lx], imaging::ResampleSource(ly, yScale));
        tmp.Info().lastColor = last;
        tmp.Info().lastIndex = tmp.GetBits(static_cast<int32_t>(ly))[lx];
        tmp.Info().lastValid = true;
    }

    if (AlphaIsValid()) {
        tmp.AlphaCreate();
        for (long y = 0; y < newHeight; ++y) {
            // Alpha rows are exactly one byte per pixel with no padding, so srcX indexes them
            // directly.
            const uint8_t* s = AlphaGetPointer(0, imaging::ResampleSource(y, yScale));
            uint8_t* d = tmp.AlphaGetPointer(0, y);
            for (long x = 0; x < newWidth; ++x) d[x] = s[srcX[x]];
        }
    }
    Transfer(tmp);
    return true;
}
