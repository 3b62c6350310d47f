// SPDX-License-Identifier: GPL-2.0-or-later
// The best-colours GIF end to end: small frame sets rendered in both colour modes, read back
// with giflib and PIL, and held against their source pictures.
#include "convert/gif_best.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/render_engine.h"
#include "convert/render_fixtures.h"
#include "list/picture_list.h"
#include "support/gif_reading.h"

namespace {

using namespace render_fixtures;
using testsupport::GifFacts;
using testsupport::GifFrameFacts;
using testsupport::readGifFacts;

// Each set is a folder of PNG frames f0.png, f1.png, ... drawn by PIL.
//   gradient  48x32, a noisy colour ramp that slides two pixels a frame (photo-like)
//   cartoon   40x30, flat sky and ground with a ball that moves six pixels a frame
//   still     40x30, grainy background that never changes; a small square appears in frame 2
//             and stays
//   dot       1x1, a colour twice, then another
//   solid     17x9, one colour outside the standard palette in every frame
bool makeFrameSets(const fs::path& folder) {
    static const char* kScript = R"PY(
import os, random, sys
from PIL import Image, ImageDraw
root = sys.argv[1]
def save(name, frames):
    os.makedirs(os.path.join(root, name))
    for i, f in enumerate(frames):
        f.save(os.path.join(root, name, "f%d.png" % i))
rnd = random.Random(5)
noise = [rnd.randint(-6, 6) for _ in range(64 * 64)]
def gradient(shift):
    im = Image.new("RGB", (48, 32))
    im.putdata([tuple(max(0, min(255, v + noise[(y * 48 + x) % len(noise)])) for v in
                      ((x + shift) * 5, y * 8, 255 - (x + shift + y) * 3))
                for y in range(32) for x in range(48)])
    return im
save("gradient", [gradient(2 * k) for k in range(3)])
def cartoon(k):
    im = Image.new("RGB", (40, 30), (90, 160, 220))
    d = ImageDraw.Draw(im)
    d.rectangle([0, 20, 39, 29], fill=(60, 140, 60))
    d.ellipse([2 + 6 * k, 8, 12 + 6 * k, 18], fill=(240, 180, 40), outline=(30, 30, 30))
    return im
save("cartoon", [cartoon(k) for k in range(4)])
grain = Image.new("RGB", (40, 30))
grain.putdata([(120 + rnd.randint(-20, 20), 100 + rnd.randint(-20, 20), 80 + rnd.randint(-20, 20))
               for _ in range(40 * 30)])
marked = grain.copy()
ImageDraw.Draw(marked).rectangle([10, 8, 13, 10], fill=(200, 30, 60))
save("still", [grain, grain, marked, marked])
save("dot", [Image.new("RGB", (1, 1), c) for c in ((37, 142, 201), (37, 142, 201), (200, 90, 10))])
save("solid", [Image.new("RGB", (17, 9), (37, 142, 201)) for _ in range(3)])
)PY";
    return runPython(folder, kScript, shellQuote(folder)).status == 0;
}

double luma(const Rgb& c) {
    return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
}

// Peak signal to noise over the RGB channels, capped at 99 dB for identical frames.
double psnr(const Frame& a, const Frame& b) {
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const Rgb x = a.pixels[i], y = b.pixels[i];
        sum += (x.r - y.r) * (x.r - y.r) + (x.g - y.g) * (x.g - y.g) + (x.b - y.b) * (x.b - y.b);
    }
    const double mse = sum / (3.0 * double(a.pixels.size()));
    return mse <= 0 ? 99.0 : std::min(99.0, 10 * std::log10(255.0 * 255.0 / mse));
}

// Structural similarity of the luma, averaged over 8 x 8 windows four pixels apart (one
// window of the whole frame when it is smaller).
double ssim(const Frame& a, const Frame& b) {
    const double c1 = 6.5025, c2 = 58.5225;
    const int side = std::min({8, a.width, a.height});
    double total = 0;
    int windows = 0;
    for (int y0 = 0; y0 + side <= a.height; y0 += 4) {
        for (int x0 = 0; x0 + side <= a.width; x0 += 4) {
            double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
            const int wide = side == a.height || side == a.width ? a.width - x0 : side;
            const int tall = side == a.height || side == a.width ? a.height - y0 : side;
            const int w = std::min(side, wide), h = std::min(side, tall);
            for (int y = y0; y < y0 + h; ++y) {
                for (int x = x0; x < x0 + w; ++x) {
                    const double p = luma(a.at(x, y)), q = luma(b.at(x, y));
                    sa += p;
                    sb += q;
                    saa += p * p;
                    sbb += q * q;
                    sab += p * q;
                }
            }
            const double n = w * h, ma = sa / n, mb = sb / n;
            const double va = saa / n - ma * ma, vb = sbb / n - mb * mb, cov = sab / n - ma * mb;
            total +=
                ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
            ++windows;
        }
    }
    return windows ? total / windows : 1.0;
}

class GifBestTest : public ::testing::Test {
  protected:
    // Frame `i` of a set. (Built a piece at a time: GCC 12 warns falsely about
    // "f" + std::to_string(i).)
    static fs::path framePath(const std::string& set, int i) {
        std::string name = "f";
        name += std::to_string(i);
        name += ".png";
        return *s_sets / set / name;
    }

    static void SetUpTestSuite() {
        s_sets = new ScratchDir;
        ASSERT_TRUE(makeFrameSets(s_sets->path())) << "PIL could not draw the frame sets";
    }
    static void TearDownTestSuite() { delete s_sets; }

    // Renders the set's frames at their own size; false when the render failed.
    bool render(const std::string& set, int frameCount, GifColors colors, const fs::path& target,
                int workers = 1) {
        CPictureList list;
        for (int i = 0; i < frameCount; ++i) {
            if (list.AddFile(framePath(set, i).c_str()) != 1) return false;
        }
        const PictureEntry* first = list.GetEntry(0);
        RenderEngine engine;
        engine.SetWorkerCount(workers);
        engine.SetGifColors(colors);
        engine.SetSettings(target.string(), first->nWidth, first->nHeight, list, 12.5f,
                           OutputType::Gif);
        if (!engine.Begin([](AviCompression&) { return true; }).ok()) return false;
        while (!engine.IsComplete()) {
            if (!engine.Step().rendered) return false;
        }
        return engine.Finish().ok();
    }

    std::vector<Frame> sources(const std::string& set, int frameCount) {
        std::vector<Frame> frames;
        for (int i = 0; i < frameCount; ++i) {
            const std::vector<Frame> one = decodeWithPil(framePath(set, i), m_scratch.path());
            if (one.size() == 1) frames.push_back(one[0]);
        }
        return frames;
    }

    static ScratchDir* s_sets;
    ScratchDir m_scratch;
};
ScratchDir* GifBestTest::s_sets = nullptr;

TEST_F(GifBestTest, BestColoursAreCloserToTheSourcesAndStillPixelsStayPut) {
    const struct {
        const char* set;
        int frames;
        double psnrGain;  // dB the best mode must gain on the standard palette, every frame
        double ssimGain;
    } cases[] = {
        {"gradient", 3, 4.0, 0.02}, {"cartoon", 4, 6.0, 0.01}, {"still", 4, 4.0, 0.05},
        {"dot", 3, 6.0, 0.0},       {"solid", 3, 6.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        const fs::path standard = m_scratch / (std::string(c.set) + "-standard.gif");
        const fs::path best = m_scratch / (std::string(c.set) + "-best.gif");
        ASSERT_TRUE(render(c.set, c.frames, GifColors::Standard, standard));
        ASSERT_TRUE(render(c.set, c.frames, GifColors::Best, best));

        // Frame count, delays and looping as the standard mode has them; giflib reads both.
        const GifFacts before = readGifFacts(standard), after = readGifFacts(best);
        ASSERT_TRUE(before.opened && after.opened);
        EXPECT_TRUE(after.loops);
        ASSERT_EQ(after.frames.size(), size_t(c.frames));
        ASSERT_EQ(before.frames.size(), size_t(c.frames));
        for (int k = 0; k < c.frames; ++k) EXPECT_EQ(after.frames[k].delay, before.frames[k].delay);

        const std::vector<Frame> source = sources(c.set, c.frames);
        const std::vector<Frame> plain = decodeWithPil(standard, m_scratch.path());
        const std::vector<Frame> chosen = decodeWithPil(best, m_scratch.path());
        ASSERT_EQ(source.size(), size_t(c.frames));
        ASSERT_EQ(plain.size(), size_t(c.frames)) << "PIL cannot read the standard GIF";
        ASSERT_EQ(chosen.size(), size_t(c.frames)) << "PIL cannot read the best GIF";
        for (int k = 0; k < c.frames; ++k) {
            SCOPED_TRACE("frame " + std::to_string(k));
            ASSERT_EQ(chosen[k].pixels.size(), source[k].pixels.size());
            const double psnrPlain = psnr(plain[k], source[k]),
                         psnrBest = psnr(chosen[k], source[k]);
            const double ssimPlain = ssim(plain[k], source[k]),
                         ssimBest = ssim(chosen[k], source[k]);
            EXPECT_GE(psnrBest, psnrPlain + c.psnrGain) << psnrPlain << " dB -> " << psnrBest;
            EXPECT_GE(ssimBest, ssimPlain + c.ssimGain) << ssimPlain << " -> " << ssimBest;
            if (k == 0) continue;
            // A pixel whose source did not change does not change on screen.
            int moved = 0;
            for (size_t i = 0; i < source[k].pixels.size(); ++i) {
                if (source[k].pixels[i] == source[k - 1].pixels[i] &&
                    !(chosen[k].pixels[i] == chosen[k - 1].pixels[i]))
                    ++moved;
            }
            EXPECT_EQ(moved, 0) << "still pixels that changed";
        }
    }
}

TEST_F(GifBestTest, AFrameHoldsOnlyTheRectangleThatChanged) {
    const fs::path best = m_scratch / "still.gif";
    ASSERT_TRUE(render("still", 4, GifColors::Best, best));
    const GifFacts gif = readGifFacts(best);
    ASSERT_EQ(gif.frames.size(), 4u);
    const auto rect = [&](int k) {
        const GifFrameFacts& f = gif.frames[size_t(k)];
        return std::vector<int>{f.left, f.top, f.width, f.height};
    };
    EXPECT_EQ(rect(0), (std::vector<int>{0, 0, 40, 30}));
    // Nothing changed: one kept pixel holds the frame's time.
    EXPECT_EQ(rect(1), (std::vector<int>{0, 0, 1, 1}));
    // The square at (10, 8), 4 x 3, and nothing around it.
    EXPECT_EQ(rect(2), (std::vector<int>{10, 8, 4, 3}));
    EXPECT_EQ(rect(3), (std::vector<int>{0, 0, 1, 1}));
}

TEST_F(GifBestTest, AnyNumberOfWorkersWritesTheSameBytes) {
    for (const char* set : {"gradient", "cartoon"}) {
        SCOPED_TRACE(set);
        const int frames = std::string(set) == "gradient" ? 3 : 4;
        const fs::path one = m_scratch / (std::string(set) + "-1.gif");
        ASSERT_TRUE(render(set, frames, GifColors::Best, one, 1));
        for (int workers : {2, 3}) {
            const fs::path many = m_scratch / (std::string(set) + "-n.gif");
            ASSERT_TRUE(render(set, frames, GifColors::Best, many, workers));
            EXPECT_TRUE(readFile(one) == readFile(many)) << workers << " workers";
        }
    }
}

// The steps of the frame files as the workers may run them: every plan made before any frame
// is shown, the dithering and the coding out of order, a refused frame among them. A plan that
// leaned on what Show keeps, or a step that reached into another frame's state, would give
// other bytes than Encode does frame by frame.
TEST(SteadyGifFrames, StepsRunAheadOfOneAnotherGiveEncodesBytes) {
    constexpr int kWidth = 37, kHeight = 23;
    // Grain that stays, a band that moves and changes colour, then a frame like the one
    // before it (nothing to draw) and a frame changed all over.
    const auto picture = [&](int k) {
        CxImage image;
        image.Create(kWidth, kHeight, 24);
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* row = image.GetBits(y);
            for (int x = 0; x < kWidth; ++x) {
                const int grain = (x * 7919 + y * 104729) % 23;
                const int band = std::min(k, 2) * 5;
                const bool inBand = x >= band && x < band + 9;
                const int shift = k == 4 ? 60 : 0;
                row[3 * x] = uint8_t(inBand ? 40 + 30 * k : 90 + grain + shift);
                row[3 * x + 1] = uint8_t(inBand ? 200 - 4 * y : 110 + grain);
                row[3 * x + 2] = uint8_t(inBand ? 20 + 9 * x : 70 + grain + shift);
            }
        }
        return image;
    };
    std::vector<CxImage> images;
    for (int k = 0; k < 5; ++k) images.push_back(picture(k));
    images.insert(images.begin() + 2, CxImage());  // refused: no picture
    std::vector<GifFramePalette> palettes;
    for (const CxImage& image : images) palettes.push_back(ChooseFramePalette(image));
    const size_t count = images.size();

    SteadyGifFrames inTurn(kWidth, kHeight);
    std::vector<std::vector<uint8_t>> expected(count);
    std::vector<bool> encoded(count);
    for (size_t k = 0; k < count; ++k) {
        std::string error;
        encoded[k] = inTurn.Encode(images[k], palettes[k], expected[k], error);
    }
    EXPECT_EQ(encoded, (std::vector<bool>{true, true, false, true, true, true}));

    SteadyGifFrames ahead(kWidth, kHeight);
    std::vector<SteadyGifFrame> frames(count);
    std::vector<bool> planned(count);
    for (size_t k = 0; k < count; ++k) {
        std::string error;
        planned[k] = ahead.Plan(images[k], palettes[k], frames[k], error);
    }
    EXPECT_EQ(planned, encoded);
    for (size_t k = count; k-- > 0;) {
        if (planned[k]) ahead.Dither(frames[k]);
    }
    for (size_t k = 0; k < count; ++k) {
        if (planned[k]) ahead.Show(frames[k]);
    }
    for (size_t k = count; k-- > 0;) {
        if (!planned[k]) continue;
        SCOPED_TRACE("frame " + std::to_string(k));
        std::vector<uint8_t> file;
        std::string error;
        ASSERT_TRUE(ahead.Write(frames[k], file, error)) << error;
        EXPECT_TRUE(file == expected[k]);
    }
    // The frames differ from one another, so that a frame written from another's state shows.
    EXPECT_FALSE(expected[1] == expected[3]);
    EXPECT_FALSE(expected[4] == expected[5]);
}

}  // namespace
