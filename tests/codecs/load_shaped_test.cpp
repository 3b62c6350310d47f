// SPDX-License-Identifier: GPL-2.0-or-later
// A JPEG brought to the frame through the reduced DCT decode gives the picture of decoding it
// whole and shaping that, within a level on average; a plain shape is the row-by-row read.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "imaging/codecs/load_resampled.h"
#include "imaging/frame_shape.h"
#include "imaging/ximage.h"
#include "support/files.h"
#include "support/same_picture.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;
using imaging::Fit;
using imaging::FrameShape;
using imaging::ScaleFilter;

// A photograph-like JPEG (4:2:0 colour or grey): colour fields, hard-edged discs, grain; with
// an Exif orientation tag when `orientation` is not 0.
Bytes photoJpeg(int w, int h, int components, int orientation) {
    // The error manager is attached before the compressor is created, because creation already
    // reports through it.
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // The library allocates the output; it is copied into a vector at the end and then freed here.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // Must follow the colour space. For RGB input the defaults store YCbCr with luma at 2 x 2,
    // which is the 4:2:0 sampling; nothing below changes it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    if (orientation) {
        // Six signature bytes and a 26-byte little-endian TIFF block whose single entry, tag
        // 0x0112, carries the orientation. It has to be written between the start of compression
        // and the first row.
        const Bytes app1 = {'E', 'x',  'i',  'f', 0,
                            0,   'I',  'I',  42,  0,
                            8,   0,    0,    0,   1,
                            0,   0x12, 0x01, 3,   0,
                            1,   0,    0,    0,   static_cast<uint8_t>(orientation),
                            0,   0,    0,    0,   0,
                            0,   0};
        jpeg_write_marker(&c, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
    }
    // The standard leaves the normal distribution's algorithm open, so the grain may differ
    // between libraries. Both reads of a test share one file, so the comparison does not depend on
    // it.
    std::mt19937 rng(5);
    std::normal_distribution<double> grain(0, 5);
    Bytes row(size_t(w) * components);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Red rises from left to right, blue from top to bottom, and green swings between 38
            // and 218. A grey file uses only the first value.
            double v[3] = {255.0 * x / w, 128 + 90 * std::sin(y * 5.0 / h), 255.0 * y / h};
            for (int d = 0; d < 12; ++d) {
                // The centre is a percentage of each side: disc 3 has 111 % 100 = 11 and 183 % 100
                // = 83, so it sits at 0.11 w and 0.83 h. Where discs overlap, the later one wins.
                const double cx = w * ((d * 37) % 100) / 100.0, cy = h * ((d * 61) % 100) / 100.0;
                if (std::hypot(x - cx, y - cy) < w / 12.0)
                    v[0] = d * 20, v[1] = 250 - d * 20, v[2] = 90;
            }
            // Drawn once per pixel and added to each channel, so the grain changes brightness
            // rather than hue.
            const double n = grain(rng);
            for (int k = 0; k < components; ++k)
                row[size_t(x) * components + k] =
                    static_cast<uint8_t>(std::clamp(v[k] + n, 0.0, 255.0));
        }
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes bytes(out, out + size);
    std::free(out);
    return bytes;
}

// Mean and largest difference of the samples of two pictures of the same size.
void compare(const CxImage& a, const CxImage& b, double& mean, int& largest) {
    // A failed ASSERT leaves only this helper. The caller then continues with the values it set
    // beforehand, and the test is already marked as failed.
    ASSERT_EQ(a.GetWidth(), b.GetWidth());
    ASSERT_EQ(a.GetHeight(), b.GetHeight());
    double sum = 0;
    largest = 0;
    for (long y = 0; y < a.GetHeight(); ++y)
        for (long x = 0; x < a.GetWidth(); ++x) {
            const RGBQUAD p = a.GetPixelColor(x, y), q = b.GetPixelColor(x, y);
            // The bytes are promoted to int before subtracting, so negative differences survive
            // until std::abs.
            for (int d : {p.rgbRed - q.rgbRed, p.rgbGreen - q.rgbGreen, p.rgbBlue - q.rgbBlue}) {
                sum += std::abs(d);
                largest = std::max(largest, std::abs(d));
            }
        }
    // Averaged over samples, three to a pixel, not over pixels.
    mean = sum / (3.0 * a.GetWidth() * a.GetHeight());
}

}  // namespace

TEST(LoadShaped, ReducedJpegDecodeMatchesTheWholeRead) {
    testsupport::TempDir dir;
    struct Case {
        int w, h, components, orientation;
        long outW, outH;
        Fit fit;
    };
    // Sizes on the left are as stored, on the right as shown. With orientation 6 the stored 1600 x
    // 1200 becomes 1200 x 1600, so 300 x 400 is a plain reduction to a quarter.
    const Case cases[] = {
        {1600, 1200, 3, 0, 400, 300, Fit::Stretch},  // a quarter: read at half
        {1600, 1200, 3, 0, 333, 249, Fit::Stretch},  // odd sizes
        {1600, 1200, 3, 6, 300, 400, Fit::Stretch},  // turned upright by a quarter
        {1600, 1200, 1, 0, 200, 200, Fit::Cover},    // grey, cropped to a square
        {1600, 1200, 3, 0, 320, 320, Fit::Contain},  // bars above and below
        {1200, 900, 3, 0, 1000, 750, Fit::Stretch},  // barely smaller: read whole
        {640, 480, 3, 0, 1000, 750, Fit::Stretch},   // enlarged: read whole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.w << "x" << c.h << " (" << c.components << " channels, orientation "
                     << c.orientation << ") to " << c.outW << "x" << c.outH << " "
                     << imaging::FitName(c.fit));
        const std::string path = dir.file("photo.jpg");
        testsupport::writeFile(path, photoJpeg(c.w, c.h, c.components, c.orientation));
        FrameShape shape;
        shape.filter = ScaleFilter::Smooth;
        shape.fit = c.fit;

        CxImage fast;
        ASSERT_TRUE(imaging::LoadShaped(fast, path, static_cast<int>(ImageFormat::Jpg), c.outW,
                                        c.outH, shape));
        // The reference decodes at full size and then applies the same shape, so any difference
        // comes from the reduced decode.
        CxImage plain;
        ASSERT_TRUE(plain.Load(path, static_cast<int>(ImageFormat::Jpg)));
        ASSERT_TRUE(imaging::ShapePicture(plain, c.outW, c.outH, shape));
        double mean = 0;
        int largest = 0;
        compare(fast, plain, mean, largest);
        // Only the mean is bounded. Single pixels may differ by more, so the largest difference is
        // just reported.
        EXPECT_LE(mean, 1.0) << "largest difference " << largest;
        std::printf("%dx%d -> %ldx%ld %s: mean difference %.3f, largest %d\n", c.w, c.h, c.outW,
                    c.outH, imaging::FitName(c.fit), mean, largest);
    }
}

TEST(LoadShaped, PlainShapeIsTheRowByRowRead) {
    testsupport::TempDir dir;
    const std::string path = dir.file("photo.jpg");
    // Odd sides with a quarter turn: the stored 801 x 603 is shown as 603 x 801 before it is
    // brought to 320 x 240.
    testsupport::writeFile(path, photoJpeg(801, 603, 3, 8));
    CxImage shaped, resampled;
    ASSERT_TRUE(imaging::LoadShaped(shaped, path, static_cast<int>(ImageFormat::Jpg), 320, 240,
                                    FrameShape{}));
    ASSERT_TRUE(
        imaging::LoadResampled(resampled, path, static_cast<int>(ImageFormat::Jpg), 320, 240));
    // Compared exactly, not within a level as above, because a default FrameShape must take the
    // same way as LoadResampled.
    testsupport::expectSamePicture(resampled, shaped);
}

TEST(LoadShaped, UnreadableFileStaysEmptyWithTheReadersMessage) {
    testsupport::TempDir dir;
    const std::string path = dir.file("broken.jpg");
    // An SOI marker and an APP0 segment whose length of 4 counts its own two bytes and the two
    // letters. The file is well formed up to its end but never reaches a frame header.
    testsupport::writeFile(path, Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 'J', 'F'});
    FrameShape shape;
    // The default shape would be the plain read tested above; the Smooth filter checks the failure
    // on the shaping side.
    shape.filter = ScaleFilter::Smooth;
    CxImage image;
    EXPECT_FALSE(
        imaging::LoadShaped(image, path, static_cast<int>(ImageFormat::Jpg), 320, 240, shape));
    EXPECT_FALSE(image.IsValid());
    // The codec's own messages start with "jpg: ", so finding "jpg" shows that the reader's reason
    // reached the caller.
    EXPECT_NE(image.GetLastError().find("jpg"), std::string::npos) << image.GetLastError();
}
