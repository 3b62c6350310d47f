// SPDX-License-Identifier: GPL-2.0-or-later
// The smooth resize held to PIL's resampling on a photograph-like picture, a zone plate and an
// enlargement; its edges, its 1 x 1 sizes and its alpha weighting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "imaging/frame_shape.h"
#include "imaging/ximage.h"
#include "picture_helpers.h"
#include "support/command.h"
#include "support/temp_dir.h"

namespace {

using imaging::FrameShape;
using imaging::ScaleFilter;

FrameShape smooth() {
    FrameShape shape;
    shape.filter = ScaleFilter::Smooth;
    return shape;
}

uint8_t clampByte(double v) {
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : std::lround(v));
}

// Smooth colour fields, hard-edged shapes of many sizes and a fine grain, like a photograph.
CxImage photoLike(long w, long h) {
    CxImage img = testpics::Make24(w, h);
    std::mt19937 rng(11);
    struct Blob {
        double x, y, rx, ry;
        uint8_t r, g, b;
    };
    std::vector<Blob> blobs;
    for (int i = 0; i < 40; ++i) {
        blobs.push_back({double(rng() % w), double(rng() % h), double(w / 60 + rng() % (w / 8)),
                         double(h / 60 + rng() % (h / 8)), uint8_t(rng()), uint8_t(rng()),
                         uint8_t(rng())});
    }
    std::normal_distribution<double> grain(0, 6);
    for (long y = 0; y < h; ++y) {
        uint8_t* row = img.GetBits(static_cast<int32_t>(h - 1 - y));
        for (long x = 0; x < w; ++x) {
            double r = 255.0 * x / w, g = 128 + 100 * std::sin(y * 6.0 / h), b = 255.0 * y / h;
            for (const Blob& o : blobs) {
                const double dx = (x - o.x) / o.rx, dy = (y - o.y) / o.ry;
                if (dx * dx + dy * dy < 1) r = o.r, g = o.g, b = o.b;
            }
            const double n = grain(rng);
            row[x * 3] = clampByte(b + n);
            row[x * 3 + 1] = clampByte(g + n);
            row[x * 3 + 2] = clampByte(r + n);
        }
    }
    return img;
}

// Rings whose frequency grows from the centre to half a cycle a pixel at the corners.
CxImage zonePlate(long w, long h) {
    CxImage img = testpics::Make24(w, h);
    const double rMax = std::hypot(w / 2.0, h / 2.0);
    const double k = 3.14159265358979 * 0.5 / rMax;  // frequency k r / pi: 0.5 at rMax
    for (long y = 0; y < h; ++y) {
        uint8_t* row = img.GetBits(static_cast<int32_t>(h - 1 - y));
        for (long x = 0; x < w; ++x) {
            const double r = std::hypot(x + 0.5 - w / 2.0, y + 0.5 - h / 2.0);
            const uint8_t v = clampByte(127.5 + 127.5 * std::cos(k * r * r));
            row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = v;
        }
    }
    return img;
}

double psnr(const CxImage& a, const CxImage& b) {
    EXPECT_EQ(a.GetWidth(), b.GetWidth());
    EXPECT_EQ(a.GetHeight(), b.GetHeight());
    double se = 0;
    long n = 0;
    for (long y = 0; y < a.GetHeight() && y < b.GetHeight(); ++y)
        for (long x = 0; x < a.GetWidth() && x < b.GetWidth(); ++x) {
            const RGBQUAD p = a.GetPixelColor(x, y), q = b.GetPixelColor(x, y);
            for (int d : {p.rgbRed - q.rgbRed, p.rgbGreen - q.rgbGreen, p.rgbBlue - q.rgbBlue})
                se += double(d) * d;
            n += 3;
        }
    return se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * n / se);
}

// PIL's resampling of `input` to w x h: "reduce N", or a resize with "lanczos" or "box".
CxImage pilResize(const testsupport::TempDir& dir, const CxImage& input, const std::string& how,
                  long w, long h) {
    CxImage copy;
    copy.Copy(input);
    const std::string in = dir.file("pil-in.bmp"), out = dir.file("pil-out.bmp");
    EXPECT_TRUE(copy.Save(in, static_cast<int>(ImageFormat::Bmp)));
    const char* script = R"(
import sys
from PIL import Image
src, dst, how, w, h = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
im = Image.open(src).convert('RGB')
if how.startswith('reduce'):
    im = im.reduce(int(how.split()[1]))
else:
    im = im.resize((w, h), {'lanczos': Image.LANCZOS, 'box': Image.BOX}[how])
im.save(dst)
)";
    const testsupport::CommandResult run = testsupport::runPython(
        dir.path(), script,
        testsupport::shellQuote(in) + " " + testsupport::shellQuote(out) + " " +
            testsupport::shellQuote(how) + " " + std::to_string(w) + " " + std::to_string(h));
    EXPECT_EQ(run.status, 0);
    CxImage result;
    EXPECT_TRUE(result.Load(out, static_cast<int>(ImageFormat::Bmp)));
    return result;
}

CxImage smoothly(const CxImage& input, long w, long h) {
    CxImage out;
    out.Copy(input);
    EXPECT_TRUE(imaging::ShapePicture(out, w, h, smooth()));
    return out;
}

}  // namespace

TEST(SmoothResize, MatchesPilOnPhotoZonePlateAndEnlargement) {
    if (testsupport::python().empty()) GTEST_SKIP() << "no Python with PIL";
    testsupport::TempDir dir;
    const CxImage photo = photoLike(4000, 3000);
    const CxImage zone = zonePlate(4000, 3000);
    const CxImage small = photoLike(160, 120);
    struct Case {
        const char* name;
        const CxImage& input;
        long w, h;
        const char* reference;
        double least;  // dB
    };
    const Case cases[] = {
        // A whole factor: the area average is PIL's reduce, to the rounding.
        {"photo 1000x750", photo, 1000, 750, "reduce 4", 50},
        {"photo 1000x750 lanczos", photo, 1000, 750, "lanczos", 38},
        {"photo 333x249", photo, 333, 249, "lanczos", 38},
        {"photo 333x249 box", photo, 333, 249, "box", 38},
        {"zone plate 1000x750", zone, 1000, 750, "reduce 4", 50},
        {"enlarged 1000x750", small, 1000, 750, "lanczos", 38},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CxImage ours = smoothly(c.input, c.w, c.h);
        const CxImage theirs = pilResize(dir, c.input, c.reference, c.w, c.h);
        const double db = psnr(ours, theirs);
        EXPECT_GE(db, c.least);
        std::printf("%s against PIL's %s: %.1f dB\n", c.name, c.reference, db);
    }
}

TEST(SmoothResize, ZonePlateFarRingsTurnFlatGrey) {
    // Rings finer than the frame can show become their average, mid grey, instead of the
    // coarse false rings point sampling makes of them.
    const long w = 2000, h = 1500, ow = 500, oh = 375;
    const CxImage zone = zonePlate(w, h);
    const double rMax = std::hypot(w / 2.0, h / 2.0);
    // Where the source rings run at more than twice what the frame holds.
    auto far = [&](long x, long y) {
        const double r = std::hypot((x + 0.5) * w / ow - w / 2.0, (y + 0.5) * h / oh - h / 2.0);
        return 0.5 * r / rMax >= 2 * 0.5 * ow / w;
    };
    // The far rings' mean and spread, and the worst departure from grey of the mean of an
    // 8 x 8 block there (the coarse false rings aliasing leaves).
    auto farRingsSpread = [&](const CxImage& out, double& mean, double& worstBlock) {
        double sum = 0, sumSquares = 0;
        long n = 0;
        worstBlock = 0;
        for (long y0 = 0; y0 + 8 <= oh; y0 += 8)
            for (long x0 = 0; x0 + 8 <= ow; x0 += 8) {
                double block = 0;
                bool allFar = true;
                for (long y = y0; y < y0 + 8; ++y)
                    for (long x = x0; x < x0 + 8; ++x) {
                        const double v = out.GetPixelColor(x, y).rgbGreen;
                        block += v;
                        if (!far(x, y)) {
                            allFar = false;
                            continue;
                        }
                        sum += v;
                        sumSquares += v * v;
                        ++n;
                    }
                if (allFar) worstBlock = std::max(worstBlock, std::fabs(block / 64 - 127.5));
            }
        EXPECT_GT(n, ow * oh / 4);
        mean = sum / n;
        return std::sqrt(std::max(0.0, sumSquares / n - mean * mean));
    };
    double smoothMean = 0, nearestMean = 0, smoothBlock = 0, nearestBlock = 0;
    CxImage nearest;
    nearest.Copy(zone);
    ASSERT_TRUE(nearest.Resample(ow, oh, 1));
    const double smoothSpread = farRingsSpread(smoothly(zone, ow, oh), smoothMean, smoothBlock);
    const double nearestSpread = farRingsSpread(nearest, nearestMean, nearestBlock);
    EXPECT_NEAR(smoothMean, 127.5, 3.0);
    // An area average keeps a little of the rings just past what the frame holds (its
    // response there is a sinc's side lobe), nothing like point sampling's.
    EXPECT_LT(smoothBlock, 6.0) << "nearest pixel: " << nearestBlock;
    EXPECT_LT(smoothSpread, nearestSpread / 5) << "nearest pixel: " << nearestSpread;
    std::printf(
        "far rings: mean %.2f, spread %.2f, worst block %.2f (nearest pixel: mean %.2f, "
        "spread %.2f, worst block %.2f)\n",
        smoothMean, smoothSpread, smoothBlock, nearestMean, nearestSpread, nearestBlock);
}

TEST(SmoothResize, EdgesOneByOneAndFlatAreasKeepTheirLevel) {
    // A flat picture stays flat at every size, edges included (the filter's taps past the
    // edges are weighed out, not read as black).
    CxImage flat = testpics::Make24(37, 23);
    testpics::Fill(flat, MakeRgb(200, 100, 30));
    for (auto [w, h] : {std::pair{1L, 1L}, {5L, 3L}, {100L, 61L}, {37L, 500L}, {1L, 40L}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        const CxImage out = smoothly(flat, w, h);
        ASSERT_EQ(out.GetWidth(), w);
        ASSERT_EQ(out.GetHeight(), h);
        for (long y = 0; y < h; ++y)
            for (long x = 0; x < w; ++x) ASSERT_EQ(out.GetPixelColor(x, y), MakeRgb(200, 100, 30));
    }
    // 1 x 1 both ways: the average of everything, and one pixel spread over the frame.
    CxImage two = testpics::Make24(2, 2);
    two.SetPixelColor(0, 0, MakeRgb(0, 0, 0));
    two.SetPixelColor(1, 0, MakeRgb(100, 0, 0));
    two.SetPixelColor(0, 1, MakeRgb(200, 0, 0));
    two.SetPixelColor(1, 1, MakeRgb(100, 0, 0));
    EXPECT_EQ(smoothly(two, 1, 1).GetPixelColor(0, 0), MakeRgb(100, 0, 0));
    CxImage one = testpics::Make24(1, 1);
    one.SetPixelColor(0, 0, MakeRgb(9, 99, 199));
    const CxImage spread = smoothly(one, 7, 5);
    for (long y = 0; y < 5; ++y)
        for (long x = 0; x < 7; ++x) ASSERT_EQ(spread.GetPixelColor(x, y), MakeRgb(9, 99, 199));
    // An 8-bit picture comes out 24-bit, through its palette.
    CxImage indexed;
    indexed.Create(4, 4, 8);
    RGBQUAD palette[256] = {};
    palette[3] = MakeRgb(10, 20, 30);
    indexed.SetPalette(palette, 256);
    for (long y = 0; y < 4; ++y)
        for (long x = 0; x < 4; ++x) indexed.SetPixelIndex(x, y, 3);
    const CxImage expanded = smoothly(indexed, 2, 2);
    EXPECT_EQ(expanded.GetBpp(), 24u);
    EXPECT_EQ(expanded.GetPixelColor(1, 1), MakeRgb(10, 20, 30));
}

TEST(SmoothResize, TransparentPixelsGiveNoColour) {
    // Half the pixels transparent, their stored colour a loud red: the average of the visible
    // blue with them is still blue, at half the alpha.
    CxImage img = testpics::Make24(4, 4);
    img.AlphaCreate();
    for (long y = 0; y < 4; ++y)
        for (long x = 0; x < 4; ++x) {
            const bool shown = (x + y) % 2 == 0;
            img.SetPixelColor(x, y, shown ? MakeRgb(0, 0, 240) : MakeRgb(255, 0, 0));
            img.AlphaSet(x, y, shown ? 255 : 0);
        }
    const CxImage out = smoothly(img, 2, 2);
    ASSERT_TRUE(out.AlphaIsValid());
    for (long y = 0; y < 2; ++y)
        for (long x = 0; x < 2; ++x) {
            EXPECT_EQ(out.GetPixelColor(x, y).rgbRed, 0);
            EXPECT_EQ(out.GetPixelColor(x, y).rgbBlue, 240);
            EXPECT_EQ(out.AlphaGet(x, y), 128);
        }
}
