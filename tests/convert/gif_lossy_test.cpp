// SPDX-License-Identifier: GPL-2.0-or-later
// The lossy GIF end to end: photo-like and flat frames rendered in both colour modes with and
// without a loss, read back with giflib (the frames' own indices and tables) and PIL (the
// frames as a viewer composes them). The lossy file is smaller and no pixel strays from the
// lossless one by more than the loss's bound.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/render_engine.h"
#include "convert/render_fixtures.h"
#include "imaging/codecs/gif_lzw.h"
#include "list/picture_list.h"
#include "support/gif_reading.h"

namespace {

using namespace render_fixtures;

// photo: 96x64, a noisy colour field that drifts a little every frame.
// flat: 80x50, flat bands and a square that moves, with soft edges.
bool makeFrames(const fs::path& folder) {
    static const char* kScript = R"PY(
import os, random, sys
from PIL import Image, ImageDraw, ImageFilter
root = sys.argv[1]
rnd = random.Random(9)
os.makedirs(root + "/photo"); os.makedirs(root + "/flat")
for k in range(4):
    im = Image.new("RGB", (96, 64))
    im.putdata([tuple(max(0, min(255, int(v) + rnd.randint(-5, 5))) for v in
                      (60 + x * 1.5 + k * 3, 40 + y * 2.2, 200 - (x + y) * 0.8))
                for y in range(64) for x in range(96)])
    im.save(root + "/photo/f%d.png" % k)
    im = Image.new("RGB", (80, 50), (200, 210, 230))
    d = ImageDraw.Draw(im)
    d.rectangle([0, 30, 79, 49], fill=(90, 130, 70))
    d.rectangle([5 + 8 * k, 10, 25 + 8 * k, 35], fill=(220, 120, 40))
    im.filter(ImageFilter.GaussianBlur(1.5)).save(root + "/flat/f%d.png" % k)
)PY";
    return runPython(folder, kScript, shellQuote(folder)).status == 0;
}

class GifLossyTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_frames = new ScratchDir;
        ASSERT_TRUE(makeFrames(s_frames->path())) << "PIL could not draw the frames";
    }
    static void TearDownTestSuite() { delete s_frames; }

    bool render(const std::string& set, GifColors colors, int lossy, const fs::path& target) {
        CPictureList list;
        for (int i = 0; i < 4; ++i) {
            // (Built a piece at a time: GCC 12 warns falsely about "f" + std::to_string(i).)
            std::string name = "f";
            name += std::to_string(i);
            name += ".png";
            const fs::path frame = *s_frames / set / name;
            if (list.AddFile(frame.c_str()) != 1) return false;
        }
        const PictureEntry* first = list.GetEntry(0);
        RenderEngine engine;
        engine.SetWorkerCount(2);
        engine.SetGifColors(colors);
        engine.SetGifLossy(lossy);
        engine.SetSettings(target.string(), first->nWidth, first->nHeight, list, 10.0f,
                           OutputType::Gif);
        if (!engine.Begin([](AviCompression&) { return true; }).ok()) return false;
        while (!engine.IsComplete()) {
            if (!engine.Step().rendered) return false;
        }
        return engine.Finish().ok();
    }

    static ScratchDir* s_frames;
    ScratchDir m_scratch;
};
ScratchDir* GifLossyTest::s_frames = nullptr;

int squaredDistance(const GifColorType& a, const GifColorType& b) {
    const int dr = a.Red - b.Red, dg = a.Green - b.Green, db = a.Blue - b.Blue;
    return dr * dr + dg * dg + db * db;
}

int squaredDistance(const Rgb& a, const Rgb& b) {
    return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
}

const ColorMapObject* tableOf(const GifFileType* gif, int k) {
    const SavedImage& image = gif->SavedImages[k];
    return image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
}

TEST_F(GifLossyTest, EveryPixelStaysWithinTheBoundAndTheFileIsSmaller) {
    for (const char* set : {"photo", "flat"}) {
        for (GifColors colors : {GifColors::Standard, GifColors::Best}) {
            const std::string name = std::string(set) + "-" + GifColorsName(colors);
            SCOPED_TRACE(name);
            const fs::path lossless = m_scratch / (name + ".gif");
            ASSERT_TRUE(render(set, colors, 0, lossless));
            const testsupport::SlurpedGif plain = testsupport::slurpGif(lossless);
            ASSERT_TRUE(plain);
            const std::vector<Frame> plainFrames = decodeWithPil(lossless, m_scratch.path());
            ASSERT_EQ(plainFrames.size(), 4u);
            size_t previousSize = readFile(lossless).size();
            for (int level : {40, 120, 200}) {
                SCOPED_TRACE("lossy " + std::to_string(level));
                const fs::path lossy = m_scratch / (name + "-" + std::to_string(level) + ".gif");
                ASSERT_TRUE(render(set, colors, level, lossy));
                const int bound = codecs::GifLossBound(level);
                const size_t size = readFile(lossy).size();
                EXPECT_LT(size, previousSize);
                previousSize = size;

                // giflib: the same frames at the same places, with the same tables; each
                // opaque index stands for a colour within the bound of the lossless index's
                // colour. (A pixel may turn transparent, or opaque, where the screen then
                // shows a colour within the bound: the composed frames below say so.)
                const testsupport::SlurpedGif coded = testsupport::slurpGif(lossy);
                ASSERT_TRUE(coded) << "giflib cannot read it";
                ASSERT_EQ(coded->ImageCount, plain->ImageCount);
                int worst = 0;
                size_t changed = 0, transparencyChanged = 0;
                for (int k = 0; k < plain->ImageCount; ++k) {
                    const SavedImage& a = plain->SavedImages[k];
                    const SavedImage& b = coded->SavedImages[k];
                    ASSERT_EQ(a.ImageDesc.Width, b.ImageDesc.Width);
                    ASSERT_EQ(a.ImageDesc.Height, b.ImageDesc.Height);
                    GraphicsControlBlock gcb{};
                    DGifSavedExtensionToGCB(plain.get(), k, &gcb);
                    const ColorMapObject* tableA = tableOf(plain.get(), k);
                    const ColorMapObject* tableB = tableOf(coded.get(), k);
                    ASSERT_TRUE(tableA && tableB);
                    ASSERT_EQ(tableA->ColorCount, tableB->ColorCount);
                    const size_t pixels = size_t(a.ImageDesc.Width) * size_t(a.ImageDesc.Height);
                    for (size_t i = 0; i < pixels; ++i) {
                        const int x = a.RasterBits[i], y = b.RasterBits[i];
                        if (x == y) continue;
                        ++changed;
                        if (x == gcb.TransparentColor || y == gcb.TransparentColor) {
                            ++transparencyChanged;
                            continue;
                        }
                        worst =
                            std::max(worst, squaredDistance(tableA->Colors[x], tableB->Colors[y]));
                    }
                }
                EXPECT_GT(changed, 0u);
                // Only the best colours' frames have transparent pixels, and with the screen
                // under them known some of them change.
                if (colors == GifColors::Standard) {
                    EXPECT_EQ(transparencyChanged, 0u);
                } else {
                    EXPECT_GT(transparencyChanged, 0u);
                }
                EXPECT_LE(worst, bound);

                // PIL: the composed frames, pixel by pixel within the bound of the lossless.
                const std::vector<Frame> frames = decodeWithPil(lossy, m_scratch.path());
                ASSERT_EQ(frames.size(), plainFrames.size()) << "PIL cannot read it";
                int worstShown = 0;
                for (size_t k = 0; k < frames.size(); ++k) {
                    ASSERT_EQ(frames[k].pixels.size(), plainFrames[k].pixels.size());
                    for (size_t i = 0; i < frames[k].pixels.size(); ++i)
                        worstShown = std::max(
                            worstShown,
                            squaredDistance(frames[k].pixels[i], plainFrames[k].pixels[i]));
                }
                EXPECT_LE(worstShown, bound);
            }
        }
    }
}

}  // namespace
