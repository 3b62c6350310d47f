// SPDX-License-Identifier: GPL-2.0-or-later
// GIF reading (frame count, frames composed on the screen, disposal, interlace, colour tables)
// and the GIF frame file writer, checked with ImageMagick, PIL and netpbm's giftopnm.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "codec_test_support.h"
#include "imaging/codecs/codec.h"
#include "list/picture_list.h"

using namespace codectest;

namespace {

// netpbm's decoder, frame `frame` at the image's own size, as RGBA with alpha 255.
std::optional<Rgba> giftopnmRgba(const fs::path& file, int frame) {
    const testsupport::CommandResult decoded = runCommand(
        "giftopnm --image=" + std::to_string(frame + 1) + " " + shellQuote(file) + " 2>/dev/null");
    if (decoded.status != 0) return std::nullopt;
    const std::vector<uint8_t> bytes(decoded.output.begin(), decoded.output.end());
    const std::string head(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 40));
    Rgba r;
    int maxval = 0, consumed = 0;
    if (std::sscanf(head.c_str(), "P6 %d %d %d%n", &r.width, &r.height, &maxval, &consumed) != 3 ||
        maxval != 255)
        return std::nullopt;
    const size_t start = size_t(consumed) + 1;
    if (bytes.size() != start + size_t(r.width) * r.height * 3) return std::nullopt;
    for (size_t i = start; i < bytes.size(); i += 3)
        r.bytes.insert(r.bytes.end(), {bytes[i], bytes[i + 1], bytes[i + 2], 255});
    return r;
}

// One image of a hand-made GIF.
struct Frame {
    int left, top, width, height;
    bool interlace;
    std::vector<GifColorType> localColors;  // empty: none
    int delay = -1;                         // < 0: no control block
    int trans = NO_TRANSPARENT_COLOR;
    std::function<uint8_t(int x, int y)> pixel;  // y from the top
    int disposal = DISPOSAL_UNSPECIFIED;
};

int collect(GifFileType* gif, const GifByteType* data, int n) {
    auto* v = static_cast<std::vector<uint8_t>*>(gif->UserData);
    v->insert(v->end(), data, data + n);
    return n;
}

// Writes a GIF with giflib's own calls, for layouts our writer never makes.
std::vector<uint8_t> craftGif(int screenW, int screenH, const std::vector<GifColorType>& global,
                              const std::vector<Frame>& frames) {
    std::vector<uint8_t> bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, collect, &error);
    EXPECT_NE(gif, nullptr);
    if (!gif) return {};
    EGifSetGifVersion(gif, true);
    ColorMapObject* globalMap =
        global.empty() ? nullptr : GifMakeMapObject(int(global.size()), global.data());
    EGifPutScreenDesc(gif, screenW, screenH, 8, 0, globalMap);
    for (const Frame& f : frames) {
        if (f.delay >= 0) {
            GraphicsControlBlock gcb{f.disposal, false, f.delay, f.trans};
            GifByteType ext[4];
            EGifGCBToExtension(&gcb, ext);
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        }
        ColorMapObject* local = f.localColors.empty() ? nullptr
                                                      : GifMakeMapObject(int(f.localColors.size()),
                                                                         f.localColors.data());
        EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlace, local);
        std::vector<GifPixelType> line(size_t(f.width));
        if (f.interlace) {
            const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int p = 0; p < 4; ++p)
                for (int y = start[p]; y < f.height; y += step[p]) {
                    for (int x = 0; x < f.width; ++x) line[x] = f.pixel(x, y);
                    EGifPutLine(gif, line.data(), f.width);
                }
        } else {
            for (int y = 0; y < f.height; ++y) {
                for (int x = 0; x < f.width; ++x) line[x] = f.pixel(x, y);
                EGifPutLine(gif, line.data(), f.width);
            }
        }
        if (local) GifFreeMapObject(local);
        // giflib keeps its own copy of a local table and drops it without freeing it when the
        // next picture has none.
        if (gif->Image.ColorMap) {
            GifFreeMapObject(gif->Image.ColorMap);
            gif->Image.ColorMap = nullptr;
        }
    }
    EGifCloseFile(gif, &error);
    if (globalMap) GifFreeMapObject(globalMap);
    return bytes;
}

std::vector<GifColorType> ramp(int n, int seed) {
    std::vector<GifColorType> c;
    for (int i = 0; i < n; ++i)
        c.push_back({uint8_t(i * 255 / std::max(1, n - 1)), uint8_t((i * 37 + seed) & 0xFF),
                     uint8_t(seed * 50)});
    return c;
}

// RGB equality on the pixels the reference shows as opaque (transparent ones carry no colour).
int maxOpaqueDifference(const Rgba& ours, const Rgba& ref) {
    if (ours.width != ref.width || ours.height != ref.height) return 256;
    int worst = 0;
    for (size_t i = 0; i < ref.bytes.size(); i += 4) {
        if (ref.bytes[i + 3] == 0) continue;
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(int(ours.bytes[i + c]) - int(ref.bytes[i + c])));
    }
    return worst;
}

}  // namespace

// ImageMagick's composed frames (-coalesce), as RGBA. They go to PNG files: written back as a
// GIF, a composed frame of more than 256 colours would be quantised.
std::optional<Rgba> coalescedRgba(const fs::path& file, int frame) {
    const std::string prefix = file.string() + ".coalesced-";
    if (!fs::exists(prefix + "0.png") && runQuietly("convert " + shellQuote(file) + " -coalesce " +
                                                    shellQuote(prefix + "%d.png")) != 0)
        return std::nullopt;
    return magickRgba(prefix + std::to_string(frame) + ".png");
}

// Same colour where ImageMagick shows a pixel, and transparent exactly where it does.
void expectAsCoalesced(const CxImage& img, const fs::path& file, int frame) {
    const auto ref = coalescedRgba(file, frame);
    ASSERT_TRUE(ref.has_value());
    const Rgba ours = pictureRgba(img);
    EXPECT_EQ(maxOpaqueDifference(ours, *ref), 0);
    ASSERT_EQ(ours.bytes.size(), ref->bytes.size());
    const int trans = img.GetBpp() == 8 ? img.GetTransIndex() : -1;
    for (int y = 0; y < ours.height; ++y)
        for (int x = 0; x < ours.width; ++x) {
            const bool refClear = ref->bytes[(size_t(y) * ours.width + x) * 4 + 3] == 0;
            const bool ourClear = trans >= 0
                                      ? img.GetPixelIndex(x, ours.height - 1 - y) == trans
                                      : ours.bytes[(size_t(y) * ours.width + x) * 4 + 3] == 0;
            ASSERT_EQ(ourClear, refClear) << x << "," << y;
        }
}

TEST(GifReader, FramesComposedOnTheLogicalScreen) {
    if (!haveMagick()) GTEST_SKIP() << "ImageMagick missing";
    TempDir dir;
    writePam(dir / "f0.ppm", pattern(7, 5, false), false);
    writePam(dir / "f1.ppm", pattern(3, 2, false), false);
    writePam(dir / "f2.ppm", pattern(4, 2, false), false);
    const auto gif = dir / "anim.gif";
    ASSERT_EQ(runQuietly("convert -delay 20 " + shellQuote(dir / "f0.ppm") +
                         " -delay 35 -page +2+1 " + shellQuote(dir / "f1.ppm") + " -page +1+3 " +
                         shellQuote(dir / "f2.ppm") + " " + shellQuote(gif)),
              0);
    const int delays[3] = {20, 35, 35};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        CxImage img;
        img.SetFrame(i);
        ASSERT_TRUE(img.Load(gif.string(), 2)) << img.GetLastError();
        EXPECT_EQ(img.GetNumFrames(), 3);
        EXPECT_EQ(img.GetFrame(), i);
        EXPECT_EQ(img.GetType(), 2);
        EXPECT_EQ(img.GetWidth(), 7);
        EXPECT_EQ(img.GetHeight(), 5);
        EXPECT_EQ(img.GetInfo().xOffset, 0);
        EXPECT_EQ(img.GetInfo().yOffset, 0);
        EXPECT_EQ(img.GetInfo().frameDelay, uint32_t(delays[i]));
        expectAsCoalesced(img, gif, i);
    }
}

TEST(GifReader, LocalTablesInterlaceAndControlBlock) {
    // No global table; frame 0: a 2-entry local table, interlaced, transparent index 1, delay 7,
    // at (3, 4) on a 20 x 20 screen; frame 1: a 16-entry table, no control block.
    Frame f0{
        3, 4, 5, 11, true, ramp(2, 1), 7, 1, [](int x, int y) { return uint8_t((x + y) % 2); }};
    Frame f1{0, 0, 6, 3, false, ramp(16, 2), -1, NO_TRANSPARENT_COLOR, [](int x, int y) {
                 return uint8_t((x * 3 + y * 5) % 16);
             }};
    const auto bytes = craftGif(20, 20, {}, {f0, f1});
    TempDir dir;
    const auto file = dir / "crafted.gif";
    writeFile(file, bytes);

    // Frame 0 fits its own table: what it does not cover takes the transparent index.
    CxImage img;
    ASSERT_TRUE(img.Decode(bytes, 2)) << img.GetLastError();
    EXPECT_EQ(img.GetNumFrames(), 2);
    ASSERT_EQ(img.GetWidth(), 20);
    ASSERT_EQ(img.GetHeight(), 20);
    ASSERT_EQ(img.GetBpp(), 8u);
    EXPECT_EQ(img.GetTransIndex(), 1);
    EXPECT_EQ(img.GetInfo().frameDelay, 7u);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool inside = x >= 3 && x < 8 && y >= 4 && y < 15;
            ASSERT_EQ(img.GetBits(19 - y)[x], inside ? (x - 3 + y - 4) % 2 : 1) << x << "," << y;
        }
    EXPECT_EQ(img.GetPalette()[1].rgbRed, 255);
    EXPECT_EQ(img.GetPalette()[2], RGBQUAD{});  // past the 2 entries: black
    if (haveMagick()) expectAsCoalesced(img, file, 0);

    // Frame 1 has no transparent index for the uncovered screen: 24 bits with alpha.
    CxImage second;
    second.SetFrame(1);
    ASSERT_TRUE(second.Decode(bytes, 2)) << second.GetLastError();
    EXPECT_EQ(second.GetWidth(), 20);
    EXPECT_EQ(second.GetBpp(), 24u);
    EXPECT_TRUE(second.AlphaIsValid());
    EXPECT_EQ(second.GetTransIndex(), -1);  // frame 0's control block is not inherited
    EXPECT_EQ(second.GetInfo().frameDelay, 0u);
    if (haveMagick()) expectAsCoalesced(second, file, 1);
}

// Disposal methods 0 to 3 and transparency, each frame against ImageMagick's composition.
TEST(GifReader, DisposalMethodsAndTransparency) {
    auto solid = [](uint8_t v) { return [v](int, int) { return v; }; };
    std::vector<Frame> frames{
        {0,
         0,
         9,
         7,
         false,
         {},
         10,
         NO_TRANSPARENT_COLOR,
         [](int x, int y) { return uint8_t((x + 2 * y) % 4); }},
        {1, 1, 3, 2, false, {}, 10, NO_TRANSPARENT_COLOR, solid(4), DISPOSE_BACKGROUND},
        {4, 2, 3, 3, true, {}, 10, NO_TRANSPARENT_COLOR, solid(5), DISPOSE_PREVIOUS},
        {0,
         0,
         2,
         2,
         false,
         {},
         10,
         6,
         [](int x, int y) { return uint8_t(x == y ? 6 : 7); },
         DISPOSE_DO_NOT},
        {6, 4, 3, 3, false, ramp(4, 9), 10, NO_TRANSPARENT_COLOR,
         [](int x, int y) { return uint8_t((x + y) % 4); }},
        {0, 6, 9, 1, false, {}, 10, NO_TRANSPARENT_COLOR, solid(1)},
    };
    const auto bytes = craftGif(9, 7, ramp(8, 3), frames);
    TempDir dir;
    const auto file = dir / "disposal.gif";
    writeFile(file, bytes);
    // Frame 0 and 1 fit the global table; from frame 2 on, the area frame 1 cleared is
    // transparent, which only frame 3 has an index for.
    const uint32_t depths[6] = {8, 8, 24, 8, 24, 24};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        CxImage img;
        img.SetFrame(i);
        ASSERT_TRUE(img.Decode(bytes, 2)) << img.GetLastError();
        EXPECT_EQ(img.GetWidth(), 9);
        EXPECT_EQ(img.GetHeight(), 7);
        EXPECT_EQ(img.GetBpp(), depths[i]);
        if (haveMagick()) expectAsCoalesced(img, file, i);
    }
    // Frame 1's area is cleared before frame 2: transparent, shown by the 24-bit alpha plane
    // of frame 4 at (1, 1); frame 2's area is put back as frame 1 left it.
    CxImage fourth;
    fourth.SetFrame(4);
    ASSERT_TRUE(fourth.Decode(bytes, 2));
    EXPECT_EQ(fourth.AlphaGet(1, 7 - 1 - 1), 0);
    EXPECT_EQ(fourth.AlphaGet(5, 7 - 1 - 3), 255);
}

// A frame reaching past the logical screen is drawn where it overlaps the screen; one wholly
// outside leaves the screen as it was. Bytes that start no block between two frames (two
// animations joined, the second header left in) are passed over and the frames after them
// shown; such bytes after the last frame make no frame of their own.
TEST(GifReader, FramesOffTheScreenOrAfterStrayBytesAreAllShown) {
    auto solid = [](uint8_t v) { return [v](int, int) { return v; }; };
    const std::vector<GifColorType> colours = ramp(4, 1);
    const std::vector<Frame> frames{
        {0, 0, 10, 8, false, {}, 10, NO_TRANSPARENT_COLOR, solid(1)},
        {6, 4, 8, 8, false, {}, 10, NO_TRANSPARENT_COLOR, solid(2)},   // partly outside
        {12, 2, 3, 3, false, {}, 10, NO_TRANSPARENT_COLOR, solid(3)},  // wholly outside
    };
    const std::vector<uint8_t> plain = craftGif(10, 8, colours, frames);
    ASSERT_FALSE(plain.empty());
    // Where frame 1's control block starts: the second one in the file.
    size_t second = 0;
    for (size_t i = 0, seen = 0; i + 2 < plain.size() && !second; ++i)
        if (plain[i] == 0x21 && plain[i + 1] == 0xF9 && plain[i + 2] == 4 && ++seen == 2)
            second = i;
    ASSERT_GT(second, 0u);
    std::vector<uint8_t> joined(plain.begin(), plain.begin() + std::ptrdiff_t(second));
    const uint8_t header[] = {'G', 'I', 'F', '8', '9', 'a', 10, 0, 8, 0, 0x81, 0, 0};
    joined.insert(joined.end(), std::begin(header), std::end(header));
    joined.insert(joined.end(), 12, 0);  // its 4-colour table
    joined.insert(joined.end(), plain.begin() + std::ptrdiff_t(second), plain.end());
    std::vector<uint8_t> trailingJunk(plain.begin(), plain.end() - 1);  // no trailer
    for (uint8_t b : {0x00, 0x47, 0x2C, 1, 0, 1, 0, 1, 0, 1, 0, 0, 2, 5, 1, 2}) {
        trailingJunk.push_back(b);
    }

    const auto colour = [&](int index) {
        const GifColorType& c = colours[size_t(index)];
        return MakeRgb(c.Red, c.Green, c.Blue);
    };
    for (const auto& [name, bytes] : {std::pair{"plain", plain}, std::pair{"joined", joined},
                                      std::pair{"junk after the last frame", trailingJunk}}) {
        SCOPED_TRACE(name);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            CxImage img;
            img.SetFrame(i);
            ASSERT_TRUE(img.Decode(bytes, 2)) << img.GetLastError();
            EXPECT_EQ(img.GetNumFrames(), 3);
            ASSERT_EQ(img.GetWidth(), 10);
            ASSERT_EQ(img.GetHeight(), 8);
            int wrong = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 10; ++x) {
                    const int want = i > 0 && x >= 6 && y >= 4 ? 2 : 1;
                    RGBQUAD got = img.GetPixelColor(x, 8 - 1 - y);
                    got.rgbReserved = 0;
                    if (!(got == colour(want)) && ++wrong <= 3)
                        ADD_FAILURE() << "pixel " << x << "," << y << " is not colour " << want;
                }
        }
    }
}

// An animation optimised by ImageMagick into update patches reads back as the pictures it was
// made from; the list shows every frame, composed, at the screen's size.
TEST(GifReader, OptimisedAnimationReadsBackAsItsFrames) {
    if (!haveMagick()) GTEST_SKIP() << "ImageMagick missing";
    TempDir dir;
    const auto gif = dir / "optimised.gif";
    const auto base = dir / "base.gif";
    ASSERT_EQ(runQuietly("convert -size 41x29 gradient:red-blue -colors 32 " + shellQuote(base)),
              0);
    std::string frames;
    for (int t = 0; t < 6; ++t)
        frames += " \\( " + shellQuote(base) + " -fill white -draw 'rectangle " +
                  std::to_string(t * 6) + "," + std::to_string(t * 4) + " " +
                  std::to_string(t * 6 + 6) + "," + std::to_string(t * 4 + 4) + "' \\)";
    ASSERT_EQ(runQuietly("convert" + frames + " -layers Optimize " + shellQuote(gif)), 0);
    // Later frames are stored as small patches.
    ASSERT_EQ(pilEval(gif, "[im.seek(1), im.tile[0][1][2] - im.tile[0][1][0]][1]"), "13");
    ASSERT_EQ(runQuietly("convert " + shellQuote(gif) + " -coalesce +adjoin " +
                         shellQuote(dir / "frame%d.ppm")),
              0);

    CPictureList list;
    ASSERT_EQ(list.AddFile(gif.string().c_str()), 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const PictureEntry* e = list.GetEntry(i);
        EXPECT_EQ(e->nWidth, 41);
        EXPECT_EQ(e->nHeight, 29);
        EXPECT_EQ(e->nFrame, i);
        EXPECT_EQ(e->nNumFrames, 6);
        const auto ref = magickRgba(dir / ("frame" + std::to_string(i) + ".ppm"));
        ASSERT_TRUE(ref.has_value());
        EXPECT_EQ(maxDifference(pictureRgba(*e->pThumbnail), *ref), 0);
        // The render driver's way: every frame loaded from the file on its own, in any order.
        CxImage again;
        again.SetFrame(i % 2 ? 5 - i / 2 : i / 2);
        ASSERT_TRUE(again.Load(gif.string(), 2));
        const auto other = magickRgba(dir / ("frame" + std::to_string(again.GetFrame()) + ".ppm"));
        ASSERT_TRUE(other.has_value());
        EXPECT_EQ(maxDifference(pictureRgba(again), *other), 0);
    }
}

TEST(GifReader, FrameBeyondTheCountFailsInTheReaderButDetectionGivesFrameZero) {
    Frame f{0, 0, 2, 2, false, {}, -1, NO_TRANSPARENT_COLOR, [](int x, int) { return uint8_t(x); }};
    Frame g = f;
    g.width = 3;
    const auto bytes = craftGif(4, 4, ramp(4, 0), {f, g, g});

    CxImage img;
    std::string reason;
    EXPECT_FALSE((reason = codecs::ReadGif(bytes, 5, img).message()).empty());
    expectEmpty(img);
    EXPECT_EQ(img.GetNumFrames(), 3);
    EXPECT_NE(reason.find("beyond"), std::string::npos) << reason;

    // Through Decode the typed attempt fails and detection decodes the first frame, on the
    // 4 x 4 screen.
    CxImage viaDecode;
    viaDecode.SetFrame(5);
    ASSERT_TRUE(viaDecode.Decode(bytes, 2));
    EXPECT_EQ(viaDecode.GetWidth(), 4);
    EXPECT_EQ(viaDecode.GetNumFrames(), 3);
}

TEST(GifReader, CountSurvivesWhenNoFrameDecodes) {
    // Two 2x2 images whose LZW data is nonsense.
    std::vector<uint8_t> bytes{'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0, 0, 0};
    for (int i = 0; i < 2; ++i)
        bytes.insert(bytes.end(), {0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0, 8, 3, 0xFF, 0xFF, 0xFF, 0});
    bytes.push_back(0x3B);
    CxImage img;
    EXPECT_FALSE(img.Decode(bytes, 2));
    expectEmpty(img);
    EXPECT_EQ(img.GetNumFrames(), 2);
    CxImage detected;
    EXPECT_FALSE(detected.Decode(bytes, 0));
    EXPECT_EQ(detected.GetNumFrames(), 2);
}

TEST(GifReader, MalformedFilesGiveAnEmptyPicture) {
    Frame f{0, 0, 4, 3, false, {}, 5, 2, [](int x, int y) { return uint8_t(x + y); }};
    const auto good = craftGif(4, 3, ramp(8, 0), {f});
    ASSERT_GT(good.size(), 40u);
    const size_t desc = 13 + 8 * 3 + 8;  // header, screen, table, control block
    ASSERT_EQ(good[desc], 0x2C);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t frames;  // counted before failing
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, 0});
    cases.push_back({"signature_only", {'G', 'I', 'F', '8', '9', 'a'}, 0});
    cases.push_back(
        {"wrong_version", {'G', 'I', 'F', '8', '8', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B}, 0});
    cases.push_back({"no_image", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B}, 0});
    cases.push_back({"table_cut", std::vector<uint8_t>(good.begin(), good.begin() + 20), 0});
    cases.push_back(
        {"descriptor_cut", std::vector<uint8_t>(good.begin(), good.begin() + desc + 5), 0});
    cases.push_back({"data_cut", std::vector<uint8_t>(good.begin(), good.begin() + desc + 12), 1});
    auto huge = good;  // 65535 x 65535 claimed by a file of 70-odd bytes
    huge[desc + 5] = huge[desc + 6] = huge[desc + 7] = huge[desc + 8] = 0xFF;
    cases.push_back({"huge_claim", huge, 1});
    auto zero = good;
    zero[desc + 5] = zero[desc + 6] = 0;
    cases.push_back({"zero_width", zero, 1});
    auto bigTable = good;  // a local table the file cannot hold
    bigTable[desc + 9] = 0x87;
    cases.push_back({"local_table_past_end", bigTable, 0});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CxImage img;
        std::string reason;
        EXPECT_FALSE((reason = codecs::ReadGif(c.bytes, 0, img).message()).empty());
        expectEmpty(img);
        EXPECT_EQ(img.GetNumFrames(), c.frames);
        EXPECT_EQ(reason.rfind("gif: ", 0), 0u) << reason;
        CxImage viaDecode;
        EXPECT_FALSE(viaDecode.Decode(c.bytes, 2));
        expectEmpty(viaDecode);
        EXPECT_EQ(viaDecode.GetNumFrames(), c.frames);
    }
}

// ---- the GIF frame file ----

namespace {

CxImage indexedPicture(int w, int h, uint32_t depth) {
    CxImage img;
    img.Create(uint32_t(w), uint32_t(h), depth);
    const uint32_t n = 1u << depth;
    for (uint32_t i = 0; i < n; ++i)
        img.SetPaletteColor(uint8_t(i),
                            MakeRgb(uint8_t(i * 255 / (n - 1)), uint8_t(255 - i), uint8_t(i * 7)));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.SetPixelIndex(x, y, uint8_t((x * 5 + y * 3) % n));
    return img;
}

}  // namespace

TEST(GifWriter, FrameFileLayout) {
    CxImage img = indexedPicture(5, 3, 8);
    img.Info().frameDelay = 12;
    img.SetTransIndex(3);
    std::vector<uint8_t> out;
    ASSERT_TRUE(img.Encode(out, 2)) << img.GetLastError();

    std::vector<uint8_t> head{'G', 'I', 'F', '8', '9', 'a', 5, 0, 3, 0, 0xF7, 0, 0};
    ASSERT_GT(out.size(), 13u + 768 + 8 + 10 + 2);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 13), head);
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD c = img.GetPaletteColor(uint8_t(i));
        ASSERT_EQ(out[13 + 3 * i], c.rgbRed) << i;
        ASSERT_EQ(out[13 + 3 * i + 1], c.rgbGreen) << i;
        ASSERT_EQ(out[13 + 3 * i + 2], c.rgbBlue) << i;
    }
    const std::vector<uint8_t> control{0x21, 0xF9, 4, 0x01, 12, 0, 3, 0};
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 781, out.begin() + 789), control);
    const std::vector<uint8_t> descriptor{0x2C, 0, 0, 0, 0, 5,
                                          0,    3, 0, 0, 8};  // no local table; code size 8
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 789, out.begin() + 800), descriptor);
    EXPECT_EQ(out.back(), 0x3B);

    // Without a transparent index the control block says so, and the delay defaults to 0.
    CxImage plain = indexedPicture(5, 3, 8);
    ASSERT_TRUE(plain.Encode(out, 2));
    const std::vector<uint8_t> opaque{0x21, 0xF9, 4, 0x00, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 781, out.begin() + 789), opaque);
}

TEST(GifWriter, ReadsBackInIndependentDecodersAtEveryDepth) {
    TempDir dir;
    for (uint32_t depth : {1u, 4u, 8u}) {
        SCOPED_TRACE(depth);
        CxImage img = indexedPicture(37, 21, depth);
        img.Info().frameDelay = 4;
        const auto file = dir / (std::to_string(depth) + "bit.gif");
        ASSERT_TRUE(img.Save(file.string(), 2)) << img.GetLastError();

        auto nb = giftopnmRgba(file, 0);
        ASSERT_TRUE(nb.has_value());
        EXPECT_EQ(maxDifference(pictureRgba(img), *nb), 0);
        auto pil = pilRgba(file);
        ASSERT_TRUE(pil.has_value());
        EXPECT_EQ(maxDifference(pictureRgba(img), *pil), 0);
        EXPECT_EQ(pilEval(file, "im.info.get('duration'), im.n_frames"), "(40, 1)");

        CxImage back;
        ASSERT_TRUE(back.Load(file.string(), 2)) << back.GetLastError();
        EXPECT_EQ(back.GetBpp(), 8u);
        EXPECT_EQ(back.GetNumFrames(), 1);
        EXPECT_EQ(back.GetInfo().frameDelay, 4u);
        EXPECT_EQ(pictureRgba(back), pictureRgba(img));
    }
}

TEST(GifWriter, CompressesWithLzwAndKeepsTheOffsetInsideTheScreen) {
    CxImage img = indexedPicture(200, 100, 8);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) img.SetPixelIndex(x, y, uint8_t(x / 50));
    img.Info().xOffset = 6;
    img.Info().yOffset = 2;
    img.SetTransIndex(0);
    std::vector<uint8_t> out;
    ASSERT_TRUE(img.Encode(out, 2));
    // The screen grows to hold the picture at its offset: 206 x 102.
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 6, out.begin() + 10),
              (std::vector<uint8_t>{206, 0, 102, 0}));
    // 20000 pixels in four flat bands: LZW packs them far below one byte each.
    EXPECT_LT(out.size(), 13u + 768 + 8 + 10 + 3000);

    // Read back on its screen: the picture at its offset, the margin transparent (index 0).
    CxImage back;
    ASSERT_TRUE(back.Decode(out, 2)) << back.GetLastError();
    ASSERT_EQ(back.GetWidth(), 206);
    ASSERT_EQ(back.GetHeight(), 102);
    EXPECT_EQ(back.GetTransIndex(), 0);
    for (int y = 0; y < 102; ++y)
        for (int x = 0; x < 206; ++x) {
            const bool inside = x >= 6 && y >= 2;
            ASSERT_EQ(back.GetPixelIndex(x, 101 - y),
                      inside ? img.GetPixelIndex(x - 6, 99 - (y - 2)) : 0);
        }
    TempDir dir;
    writeFile(dir / "offset.gif", out);
    auto nb = giftopnmRgba(dir / "offset.gif", 0);
    ASSERT_TRUE(nb.has_value());
    EXPECT_EQ(maxDifference(pictureRgba(img), *nb), 0);
}

TEST(GifWriter, TrueColourPicturesAreRefusedAndLeaveNoFile) {
    TempDir dir;
    CxImage img;
    ASSERT_TRUE(img.Create(4, 4, 24));
    const auto file = dir / "never.gif";
    EXPECT_FALSE(img.Save(file.string(), 2));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_NE(img.GetLastError().find("gif:"), std::string::npos);
}
