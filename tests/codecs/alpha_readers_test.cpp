// SPDX-License-Identifier: GPL-2.0-or-later
// Every reader of a format with transparency keeps it as the picture's alpha plane: files made
// by PIL (and avifenc) from one pattern, read back by us and by PIL, alpha for alpha.
#include <gtest/gtest.h>

#include "codec_test_support.h"

using namespace codectest;

namespace {

// A 13 x 7 pattern: every alpha from 0 to 255 somewhere, or only 0 and 255 for the formats
// with a transparent index; colours that differ in every pixel (and from frame to frame: PIL
// merges frames whose colours alone are the same).
const char* kPattern = R"PY(
def pattern(binary, shift=0):
    im = Image.new("RGBA", (13, 7))
    im.putdata([(x * 19, y * 36, (x * y * 7 + shift) % 256,
                 (255 if (x + y) % 3 else 0) if binary else (x * 13 + y * 91) % 256)
                for y in range(7) for x in range(13)])
    return im
)PY";

struct Case {
    const char* name;
    ImageFormat format;
    const char* file;
    const char* make;  // PIL statements after kPattern, writing to out
    int frame = 0;
};

}  // namespace

TEST(AlphaReaders, EveryFormatKeepsItsAlphaPlane) {
    if (python().empty()) GTEST_SKIP() << "python3 with PIL is needed";
    const Case cases[] = {
        {"PNG RGBA", ImageFormat::Png, "a.png", "pattern(False).save(out)"},
        {"PNG palette with tRNS", ImageFormat::Png, "p.png",
         "pattern(True).convert('P').save(out)"},
        {"PNG grey and alpha", ImageFormat::Png, "g.png", "pattern(True).convert('LA').save(out)"},
        {"GIF transparent index", ImageFormat::Gif, "t.gif", "pattern(True).save(out)"},
        {"TGA 32 bits", ImageFormat::Tga, "a.tga", "pattern(False).save(out)"},
        {"TIFF RGBA", ImageFormat::Tif, "a.tif", "pattern(False).save(out)"},
        {"ICO 32 bits", ImageFormat::Ico, "a.ico",
         "pattern(False).resize((16, 16)).save(out, bitmap_format='bmp')"},
        {"WebP lossless", ImageFormat::Webp, "a.webp", "pattern(False).save(out, lossless=True)"},
        {"APNG second frame", ImageFormat::Png, "anim.png",
         "pattern(True).save(out, save_all=True, append_images=[pattern(False, 1)])", 1},
        {"animated WebP second frame", ImageFormat::Webp, "anim.webp",
         "pattern(True).save(out, save_all=True, append_images=[pattern(False, 1)], lossless=True)",
         1},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.file;
        const std::string script = std::string("from PIL import Image\nout = '") + file.string() +
                                   "'\n" + kPattern + c.make + "\n";
        ASSERT_EQ(testsupport::runPython(dir.path(), script, "").status, 0);
        CxImage img;
        img.SetFrame(c.frame);
        // Detection reads frame 0: the reader is named.
        ASSERT_TRUE(img.Load(file.string(), static_cast<int>(c.format))) << img.GetLastError();
        ASSERT_TRUE(img.AlphaIsValid());
        const auto ref = pilRgba(file, c.frame);
        ASSERT_TRUE(ref.has_value());
        const Rgba ours = pictureRgba(img);
        ASSERT_EQ(ours.bytes.size(), ref->bytes.size());
        for (size_t i = 0; i < ours.bytes.size(); i += 4) {
            ASSERT_EQ(ours.bytes[i + 3], ref->bytes[i + 3]) << "pixel " << i / 4;
            // The colours where they show; PIL's palette files keep theirs under alpha 0 too.
            if (ref->bytes[i + 3] == 255) {
                for (int k = 0; k < 3; ++k) ASSERT_EQ(ours.bytes[i + k], ref->bytes[i + k]);
            }
        }
    }
}

// AVIF, coded losslessly by avifenc from a PNG with every alpha.
TEST(AlphaReaders, AvifKeepsItsAlphaPlane) {
    if (python().empty() || runQuietly("command -v avifenc") != 0)
        GTEST_SKIP() << "python3 with PIL and avifenc are needed";
    TempDir dir;
    const fs::path png = dir / "a.png", avif = dir / "a.avif";
    const std::string script = std::string("from PIL import Image\nout = '") + png.string() +
                               "'\n" + kPattern + "pattern(False).save(out)\n";
    ASSERT_EQ(testsupport::runPython(dir.path(), script, "").status, 0);
    ASSERT_EQ(runQuietly("avifenc -l " + shellQuote(png) + " " + shellQuote(avif)), 0);
    CxImage img;
    ASSERT_TRUE(img.Load(avif.string(), 0)) << img.GetLastError();
    ASSERT_TRUE(img.AlphaIsValid());
    const auto ref = pilRgba(png);
    ASSERT_TRUE(ref.has_value());
    const Rgba ours = pictureRgba(img);
    ASSERT_EQ(ours.bytes.size(), ref->bytes.size());
    for (size_t i = 3; i < ours.bytes.size(); i += 4) ASSERT_EQ(ours.bytes[i], ref->bytes[i]);
}

// A GIF that fits its table stays 8-bit with its transparent index, and has the plane too.
TEST(AlphaReaders, GifKeepsItsIndexBesideThePlane) {
    if (python().empty()) GTEST_SKIP() << "python3 with PIL is needed";
    TempDir dir;
    const fs::path gif = dir / "t.gif";
    const std::string script = std::string("from PIL import Image\nout = '") + gif.string() +
                               "'\n" + kPattern + "pattern(True).save(out)\n";
    ASSERT_EQ(testsupport::runPython(dir.path(), script, "").status, 0);
    CxImage img;
    ASSERT_TRUE(img.Load(gif.string(), 0)) << img.GetLastError();
    ASSERT_EQ(img.GetBpp(), 8u);
    ASSERT_GE(img.GetTransIndex(), 0);
    ASSERT_TRUE(img.AlphaIsValid());
    for (long y = 0; y < img.GetHeight(); ++y)
        for (long x = 0; x < img.GetWidth(); ++x)
            ASSERT_EQ(img.AlphaGet(x, y) == 0, img.GetPixelIndex(x, y) == img.GetTransIndex());
}
