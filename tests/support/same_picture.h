// SPDX-License-Identifier: GPL-2.0-or-later
// Two pictures compared as wholes: every byte of the DIB (header, palette, pixels), the alpha
// plane, the last error and every field of the descriptive information.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>

#include "imaging/ximage.h"

namespace testsupport {

// Compares two CxImage objects in gtest steps, from whether they hold a picture at all down to the
// single fields of their ImageInfo. The ASSERT checks stand before reads that need both sides to
// agree. A failed one returns from this function only, so the calling test goes on, while the
// EXPECT checks let one run report several differences.
inline void expectSamePicture(const CxImage& expected, const CxImage& actual) {
    ASSERT_EQ(expected.IsValid(), actual.IsValid());
    EXPECT_EQ(expected.GetLastError(), actual.GetLastError());
    const auto a = expected.GetDib(), b = actual.GetDib();
    // The three-iterator std::equal below reads as many bytes from b as a holds, so a shorter b
    // would be read past its end.
    ASSERT_EQ(a.size(), b.size());
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin())) << "pixels, palette or header differ";
    ASSERT_EQ(expected.AlphaIsValid(), actual.AlphaIsValid());
    if (expected.AlphaIsValid()) {
        // The cast comes first, so the product is computed in size_t and not in a narrower type.
        const size_t n = size_t(expected.GetWidth()) * expected.GetHeight();
        EXPECT_TRUE(std::equal(expected.AlphaGetPointer(), expected.AlphaGetPointer() + n,
                               actual.AlphaGetPointer()))
            << "alpha planes differ";
    }
    const ImageInfo& i = expected.GetInfo();
    const ImageInfo& j = actual.GetInfo();
    EXPECT_EQ(i.formatCode, j.formatCode);
    EXPECT_EQ(i.frame, j.frame);
    EXPECT_EQ(i.numFrames, j.numFrames);
    EXPECT_EQ(i.xDpi, j.xDpi);
    EXPECT_EQ(i.yDpi, j.yDpi);
    EXPECT_EQ(i.backgroundIndex, j.backgroundIndex);
    EXPECT_EQ(i.backgroundColor, j.backgroundColor);
    EXPECT_EQ(i.jpegQuality, j.jpegQuality);
    EXPECT_EQ(i.xOffset, j.xOffset);
    EXPECT_EQ(i.yOffset, j.yOffset);
    EXPECT_EQ(i.frameDelay, j.frameDelay);
    EXPECT_EQ(i.lastValid, j.lastValid);
    EXPECT_EQ(i.lastColor, j.lastColor);
    EXPECT_EQ(i.lastIndex, j.lastIndex);
}

}  // namespace testsupport
