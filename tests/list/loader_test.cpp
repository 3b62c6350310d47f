// SPDX-License-Identifier: GPL-2.0-or-later
// The loader: which paths it takes, the entries it makes and their thumbnails.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "imaging/codecs/codec.h"
#include "list/list_fixtures.h"
#include "list/picture_list.h"

namespace {

using listtest::python;
using listtest::runQuietly;
using listtest::shellQuote;
using listtest::TempDir;
using listtest::writeFile;

// ImageMagick writes the fixtures the readers must take; PIL decodes them independently.
bool magick(const std::string& arguments, const std::string& out) {
    return runQuietly("convert " + arguments + " " + shellQuote(out)) == 0;
}

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "rgb(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}

Rgb rgbOf(RGBQUAD q) {
    return {q.rgbRed, q.rgbGreen, q.rgbBlue};
}

// A picture decoded by PIL, rows top first as PIL keeps them.
struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    // In the picture class's coordinates: y = 0 is the bottom row.
    Rgb at(int x, int y) const {
        const size_t i = (static_cast<size_t>(height - 1 - y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

Decoded decodeWithPil(const std::string& path, const std::string& scratch) {
    Decoded d;
    const std::string ppm = scratch + ".ppm";
    if (runQuietly(python() +
                   " -c 'import sys; from PIL import Image; "
                   "Image.open(sys.argv[1]).convert(\"RGB\").save(sys.argv[2], \"PPM\")' " +
                   shellQuote(path) + " " + shellQuote(ppm)) != 0) {
        return d;
    }
    std::FILE* f = std::fopen(ppm.c_str(), "rb");
    if (f == nullptr) return d;
    int maxval = 0;
    if (std::fscanf(f, "P6 %d %d %d", &d.width, &d.height, &maxval) == 3 && maxval == 255) {
        std::fgetc(f);
        d.rgb.resize(static_cast<size_t>(d.width) * d.height * 3);
        d.rgb.resize(std::fread(d.rgb.data(), 1, d.rgb.size(), f));
    }
    std::fclose(f);
    return d;
}

// The source column (or row) that nearest-pixel resampling takes for destination x: the
// scale is the float nearest source / destination, the product truncated in double.
int sourceIndex(int x, int source, int destination) {
    const float scale = static_cast<float>(static_cast<double>(source) / destination);
    return static_cast<int>(x * static_cast<double>(scale));
}

// Every thumbnail pixel is the nearest-pixel sample of the full picture as PIL decodes it.
void expectThumbnailSamples(const CxImage& thumb, const Decoded& full) {
    ASSERT_EQ(full.rgb.size(), static_cast<size_t>(full.width) * full.height * 3);
    int mismatches = 0;
    for (int y = 0; y < thumb.GetHeight(); ++y) {
        const int sy = sourceIndex(y, full.height, thumb.GetHeight());
        for (int x = 0; x < thumb.GetWidth(); ++x) {
            const int sx = sourceIndex(x, full.width, thumb.GetWidth());
            const Rgb got = rgbOf(thumb.GetPixelColor(x, y));
            if (got != full.at(sx, sy) && ++mismatches <= 3) {
                ADD_FAILURE() << "thumbnail (" << x << "," << y << ") is " << got << ", source ("
                              << sx << "," << sy << ") is " << full.at(sx, sy);
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// What the loader must produce, made the slow way: every frame read from the file anew with
// Load, frame 0 by the constructor. Reading the file once must not change any result.
void expectSameAsReloading(const CPictureList& list, int first, const std::string& path, int code) {
    CxImage frame0(path, code);
    const int count = std::max(frame0.GetNumFrames(), 1);
    ASSERT_EQ(list.GetEntryCount() - first, count);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        CxImage reference(0);
        if (i == 0) {
            reference = std::move(frame0);
        } else {
            reference.SetFrame(i);
            reference.Load(path, code);
        }
        const PictureEntry* e = list.GetEntry(first + i);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->nWidth, reference.GetWidth());
        EXPECT_EQ(e->nHeight, reference.GetHeight());
        EXPECT_EQ(e->nBpp, static_cast<int32_t>(reference.GetBpp()));
        EXPECT_EQ(e->nFrame, reference.GetFrame());
        EXPECT_EQ(e->nNumFrames, reference.GetNumFrames());
        MakeThumbnail(reference, reference.GetWidth(), reference.GetHeight());
        ASSERT_NE(e->pThumbnail, nullptr);
        EXPECT_TRUE(std::ranges::equal(e->pThumbnail->GetDib(), reference.GetDib()));
        EXPECT_EQ(e->pThumbnail->AlphaIsValid(), reference.AlphaIsValid());
    }
}

// ---- which paths are taken ----

enum class Make { Nothing, Junk, Folder, Fifo, ZeroLink };

struct PathCase {
    const char* name;  // inside the scratch folder; "" is the empty path itself
    Make make;
    int addFile;  // what AddFile returns
    int format;   // what ImageFormatFromPath returns
};

TEST(Loader, PathsRefusedAndFormatCodes) {
    const PathCase cases[] = {
        {"", Make::Nothing, -1, -1},
        {"PHOTO.JPG", Make::Junk, 1, 3},
        {"a.Tiff", Make::Junk, 1, 6},
        {"x.jpeg", Make::Junk, 1, 3},
        {"x.jpg", Make::Junk, 1, 3},
        {"x.emf", Make::Junk, 1, 10},
        {"x.wmf", Make::Junk, 1, 10},
        {"x.bmp", Make::Junk, 1, 1},
        {"x.gif", Make::Junk, 1, 2},
        {"x.png", Make::Junk, 1, 4},
        {"x.ico", Make::Junk, 1, 5},
        {"x.tif", Make::Junk, 1, 6},
        {"x.tga", Make::Junk, 1, 7},
        {"x.pcx", Make::Junk, 1, 8},
        {"x.WBMP", Make::Junk, 1, 9},
        {"notes.bmp.txt", Make::Junk, -1, -1},
        {"notes.txt.bmp", Make::Junk, 1, 1},
        // The extension is "pics/file": the dot of a folder name counts too.
        {"my.pics/file", Make::Junk, -1, -1},
        {"noextension", Make::Junk, -1, -1},
        {"endsindot.", Make::Junk, -1, 0},
        {"missing.jpg", Make::Nothing, -1, 0},
        {"missing", Make::Nothing, -1, 0},
        {"folder.bmp", Make::Folder, -1, 0},
        // Never read: a FIFO would block forever, a link to /dev/zero never ends.
        {"pipe.png", Make::Fifo, -1, 0},
        {"pipe.avi", Make::Fifo, -1, 0},
        {"zero.png", Make::ZeroLink, -1, 0},
        // Video files go to the video loader, which finds no video stream in these.
        {"clip.AVI", Make::Junk, 0, -1},
        {"clip.mpg", Make::Junk, 0, -1},
        {"clip.Mov", Make::Junk, 0, -1},
        {"clip.avi", Make::Nothing, -1, 0},
    };
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "my.pics");
    CPictureList list;
    for (const PathCase& c : cases) {
        const std::string path = *c.name ? dir.file(c.name) : std::string();
        SCOPED_TRACE(path.empty() ? "(empty path)" : path);
        if (c.make == Make::Junk) writeFile(path, std::string_view("no picture"));
        if (c.make == Make::Folder) std::filesystem::create_directory(path);
        if (c.make == Make::Fifo) {
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        }
        if (c.make == Make::ZeroLink) std::filesystem::create_symlink("/dev/zero", path);

        const int before = list.GetEntryCount();
        EXPECT_EQ(list.AddFile(path.c_str()), c.addFile);
        EXPECT_EQ(ImageFormatFromPath(path.c_str()), c.format);
        ASSERT_EQ(list.GetEntryCount(), before + std::max(c.addFile, 0));
        if (c.addFile == 1) {
            // A file with a picture extension that does not decode is still listed, empty.
            const PictureEntry* e = list.GetEntry(before);
            EXPECT_EQ(e->nKind, EntryKind::Still);
            EXPECT_EQ(e->szPath, path);
            EXPECT_EQ(e->nWidth, 0);
            EXPECT_EQ(e->nHeight, 0);
            EXPECT_EQ(e->nBpp, 0);
            EXPECT_EQ(e->nFrame, 0);
            EXPECT_EQ(e->nNumFrames, 0);
            ASSERT_NE(e->pThumbnail, nullptr);
            EXPECT_FALSE(e->pThumbnail->IsValid());
            EXPECT_EQ(e->pSecondImage, nullptr);
        }
    }
    CPictureList untouched;
    EXPECT_EQ(untouched.AddFile(nullptr), -1);
    EXPECT_EQ(ImageFormatFromPath(nullptr), -1);
    EXPECT_EQ(untouched.GetEntryCount(), 0);
}

// ---- the thumbnail rule ----

struct ThumbCase {
    int w, h;            // the picture
    int thumbW, thumbH;  // its thumbnail
};

TEST(Thumbnail, LongerSideBecomes160) {
    const ThumbCase cases[] = {
        {640, 480, 160, 120},
        {480, 640, 120, 160},
        {300, 300, 160, 160},
        {161, 10, 160, 9},
        {10, 161, 9, 160},
        {200, 100, 160, 80},
        {100, 400, 40, 160},
        {161, 161, 160, 160},
        {4000, 3000, 160, 120},
        {16384, 1, 16384, 1},
        // Not resampled: 160 or less on both sides, or a side that would shrink to 0.
        {160, 120, 160, 120},
        {160, 160, 160, 160},
        {1, 1, 1, 1},
        {1000, 3, 1000, 3},
        {3, 1000, 3, 1000},
    };
    for (const ThumbCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        CxImage image;
        ASSERT_NE(image.Create(c.w, c.h, 24), nullptr);
        MakeThumbnail(image, c.w, c.h);
        EXPECT_EQ(image.GetWidth(), c.thumbW);
        EXPECT_EQ(image.GetHeight(), c.thumbH);
        EXPECT_EQ(image.GetBpp(), 24u);
    }
}

// Video frames are reduced with the size stored for frame 0, not their own.
TEST(Thumbnail, SizeComesFromTheGivenWidthAndHeight) {
    CxImage image;
    ASSERT_NE(image.Create(100, 100, 24), nullptr);
    MakeThumbnail(image, 720, 576);
    EXPECT_EQ(image.GetWidth(), 160);
    EXPECT_EQ(image.GetHeight(), 128);

    CxImage empty;
    MakeThumbnail(empty, 0, 0);
    EXPECT_FALSE(empty.IsValid());
}

// ---- decoded files ----

struct SingleCase {
    const char* name;
    int width, height, bpp;
    int thumbW, thumbH;
};

void checkSingleImage(CPictureList& list, const SingleCase& c, const TempDir& dir) {
    const std::string path = dir.file(c.name);
    const int first = list.GetEntryCount();
    ASSERT_EQ(list.AddFile(path.c_str()), 1);
    ASSERT_EQ(list.GetEntryCount(), first + 1);
    const PictureEntry* e = list.GetEntry(first);
    EXPECT_EQ(e->szPath, path);
    EXPECT_EQ(e->nKind, EntryKind::Still);
    EXPECT_EQ(e->nWidth, c.width);
    EXPECT_EQ(e->nHeight, c.height);
    EXPECT_EQ(e->nBpp, c.bpp);
    EXPECT_EQ(e->nFrame, 0);
    EXPECT_EQ(e->nNumFrames, 0);
    ASSERT_NE(e->pThumbnail, nullptr);
    EXPECT_EQ(e->pThumbnail->GetWidth(), c.thumbW);
    EXPECT_EQ(e->pThumbnail->GetHeight(), c.thumbH);
    EXPECT_EQ(e->pSecondImage, nullptr);
    expectThumbnailSamples(*e->pThumbnail, decodeWithPil(path, dir.file("pil")));
    expectSameAsReloading(list, first, path, ImageFormatFromPath(path.c_str()));
}

// Single-image files give one entry with frame count 0, the full decode's size and depth,
// and a thumbnail sampled from the full picture.
TEST(Loader, SingleImageFiles) {
    TempDir dir;
    ASSERT_TRUE(magick("-seed 1 -size 300x200 plasma:fractal -type TrueColor -depth 8",
                       dir.file("plasma.png")));
    ASSERT_TRUE(magick("-size 640x480 gradient:red-blue -quality 90", dir.file("photo.jpg")));
    ASSERT_TRUE(
        magick("-size 48x20 gradient:black-white -type Grayscale -depth 8", dir.file("grey.png")));
    writeFile(dir.file("wide.bmp"), listtest::bmp24(200, 100));
    writeFile(dir.file("exact.bmp"), listtest::bmp24(160, 120));
    writeFile(dir.file("tall.BMP"), listtest::bmp24(100, 400));
    writeFile(dir.file("thin.bmp"), listtest::bmp24(1000, 3));

    const SingleCase cases[] = {
        {"wide.bmp", 200, 100, 24, 160, 80},    {"exact.bmp", 160, 120, 24, 160, 120},
        {"tall.BMP", 100, 400, 24, 40, 160},    {"thin.bmp", 1000, 3, 24, 1000, 3},
        {"plasma.png", 300, 200, 24, 160, 106}, {"photo.jpg", 640, 480, 24, 160, 120},
        {"grey.png", 48, 20, 8, 48, 20},
    };
    CPictureList list;
    for (const SingleCase& c : cases) {
        SCOPED_TRACE(c.name);
        checkSingleImage(list, c, dir);
    }
}

// JPEG and PNG pictures are read straight at their thumbnail's size, the size picked from the
// header: the entry keeps the upright picture's own size and depth, and the thumbnail is
// byte for byte the whole picture reduced, as before. Turned and mirrored photos, grey,
// alpha, palettes, interlacing and a thin picture (both read whole) and a cut JPEG.
TEST(Loader, PhotosReadAtThumbnailSize) {
    TempDir dir;
    const std::string script = R"(
import os, random, sys
from PIL import Image
random.seed(7)
def noise(mode, w, h):
    n = {'L': 1, 'RGB': 3, 'RGBA': 4, 'P': 1}[mode]
    return Image.frombytes(mode, (w, h), bytes(random.getrandbits(8) for _ in range(w * h * n)))
def turned(o):
    e = Image.Exif()
    e[0x0112] = o
    return e
d = sys.argv[1]
noise('RGB', 300, 200).save(d + '/turned.jpg', quality=90, exif=turned(6))
noise('RGB', 241, 163).save(d + '/mirrored.jpg', quality=90, exif=turned(2))
noise('L', 170, 161).save(d + '/grey.jpg', quality=90)
noise('RGBA', 301, 163).save(d + '/alpha.png', exif=turned(8))
p = noise('P', 500, 90)
p.putpalette(bytes(random.getrandbits(8) for _ in range(768)))
p.save(d + '/palette.png')
noise('RGB', 1000, 3).save(d + '/thin.png')
big = noise('RGB', 400, 300)
big.save(d + '/whole.jpg', quality=90)
data = open(d + '/whole.jpg', 'rb').read()
open(d + '/cut.jpg', 'wb').write(data[:len(data) * 6 // 10])
)";
    writeFile(dir.file("make.py"), script);
    ASSERT_EQ(runQuietly(python() + " " + shellQuote(dir.file("make.py")) + " " +
                         shellQuote(dir.path().string())),
              0);
    ASSERT_TRUE(
        magick(shellQuote(dir.file("alpha.png")) + " -interlace PNG", dir.file("interlaced.png")));

    struct Case {
        const char* name;
        int width, height;  // the entry's: the upright picture's, 0 when unreadable
    };
    const Case cases[] = {
        {"turned.jpg", 200, 300}, {"mirrored.jpg", 241, 163}, {"grey.jpg", 170, 161},
        {"alpha.png", 163, 301},  {"palette.png", 500, 90},   {"interlaced.png", 301, 163},
        {"thin.png", 1000, 3},    {"cut.jpg", 0, 0},
    };
    CPictureList list;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        const int first = list.GetEntryCount();
        ASSERT_EQ(list.AddFile(path.c_str()), 1);
        EXPECT_EQ(list.GetEntry(first)->nWidth, c.width);
        EXPECT_EQ(list.GetEntry(first)->nHeight, c.height);
        expectSameAsReloading(list, first, path, ImageFormatFromPath(path.c_str()));
    }
}

struct FrameSpec {
    int width, height;
    Rgb color;
};

struct MultiCase {
    const char* name;
    std::vector<FrameSpec> frames;
    const char* options;  // for ImageMagick, before the output name; nullptr: PIL writes it
};

// ImageMagick takes seconds to quantise even tiny GIF frames; PIL writes them at once.
bool writeFrames(const MultiCase& c, const std::string& out) {
    std::string args;
    std::string pilFrames;
    for (const FrameSpec& f : c.frames) {
        char color[16];
        std::snprintf(color, sizeof color, "#%02x%02x%02x", f.color.r, f.color.g, f.color.b);
        const std::string size = std::to_string(f.width) + "x" + std::to_string(f.height);
        args += "-size " + size + " xc:'" + color + "' ";
        pilFrames += "Image.new(\"RGB\", (" + std::to_string(f.width) + ", " +
                     std::to_string(f.height) + "), \"" + color + "\"), ";
    }
    if (c.options != nullptr) return magick(args + c.options, out);
    return runQuietly(
               python() + " -c 'import sys; from PIL import Image; f = [" + pilFrames +
               "]; f[0].save(sys.argv[1], save_all=True, append_images=f[1:], duration=100)' " +
               shellQuote(out)) == 0;
}

const Rgb kColors[] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},   {255, 255, 0},
                       {0, 255, 255}, {255, 0, 255}, {128, 0, 0},   {0, 128, 0},
                       {0, 0, 128},   {128, 128, 0}, {255, 128, 0}, {0, 128, 255}};

std::vector<FrameSpec> twelveGifFrames() {
    std::vector<FrameSpec> frames;
    for (const Rgb& c : kColors) frames.push_back({40, 30, c});
    return frames;
}

void PrintTo(const MultiCase& c, std::ostream* os) {
    *os << c.name;
}

class MultiFrame : public ::testing::TestWithParam<MultiCase> {};

// Every frame of a GIF, TIFF or ICO file becomes its own entry, in frame order, after the
// entries already listed, each with its own size and picture.
TEST_P(MultiFrame, EveryFrameBecomesAnEntry) {
    const MultiCase& c = GetParam();
    TempDir dir;
    const std::string before = dir.file("before.bmp");
    writeFile(before, listtest::bmp24(8, 8));
    const std::string path = dir.file(c.name);
    ASSERT_TRUE(writeFrames(c, path));

    CPictureList list;
    ASSERT_EQ(list.AddFile(before.c_str()), 1);
    const int n = static_cast<int>(c.frames.size());
    ASSERT_EQ(list.AddFile(path.c_str()), n);
    ASSERT_EQ(list.GetEntryCount(), 1 + n);
    EXPECT_EQ(list.GetEntry(0)->szPath, before);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const PictureEntry* e = list.GetEntry(1 + i);
        EXPECT_EQ(e->szPath, path);
        EXPECT_EQ(e->nFrame, i);
        EXPECT_EQ(e->nNumFrames, n);
        EXPECT_EQ(e->nWidth, c.frames[i].width);
        EXPECT_EQ(e->nHeight, c.frames[i].height);
        EXPECT_TRUE(e->nBpp == 1 || e->nBpp == 4 || e->nBpp == 8 || e->nBpp == 24) << e->nBpp;
        ASSERT_NE(e->pThumbnail, nullptr);
        ASSERT_TRUE(e->pThumbnail->IsValid());
        const CxImage& t = *e->pThumbnail;
        EXPECT_LE(std::max(t.GetWidth(), t.GetHeight()), 160);
        EXPECT_EQ(rgbOf(t.GetPixelColor(t.GetWidth() / 2, t.GetHeight() / 2)), c.frames[i].color);
    }
    expectSameAsReloading(list, 1, path, ImageFormatFromPath(path.c_str()));

    // The undecoded road of the command line must give the same frames, also for a file
    // whose name hides that it holds several pictures.
    const std::string disguised = dir.file("disguised.jpg");
    std::filesystem::copy_file(path, disguised);
    for (const std::string& p : {path, disguised}) {
        SCOPED_TRACE(p);
        CPictureList light;
        ASSERT_EQ(light.AddFileWithoutDecoding(p.c_str()), n);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(light.GetEntry(i)->nFrame, i);
            EXPECT_EQ(light.GetEntry(i)->nNumFrames, n);
        }
    }
}

TEST(Loader, SinglePictureFilesAddedWithoutDecoding) {
    TempDir dir;
    const std::string bmp = dir.file("a.bmp");
    writeFile(bmp, listtest::bmp24(200, 100));
    const std::string junk = dir.file("junk.png");
    writeFile(junk, std::string_view("not a picture at all"));
    struct Case {
        std::string path;
        int result;
    };
    const Case cases[] = {{bmp, 1},
                          {junk, 1},
                          {dir.file("missing.bmp"), -1},
                          {dir.file("noext"), -1},
                          {dir.file("a."), -1}};
    writeFile(dir.file("noext"), std::string_view("x"));
    writeFile(dir.file("a."), std::string_view("x"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CPictureList list;
        CPictureList full;
        EXPECT_EQ(list.AddFileWithoutDecoding(c.path.c_str()), c.result);
        EXPECT_EQ(full.AddFile(c.path.c_str()), c.result);
        EXPECT_EQ(list.GetEntryCount(), full.GetEntryCount());
        if (c.result == 1) {
            const PictureEntry* e = list.GetEntry(0);
            EXPECT_EQ(e->nKind, EntryKind::Still);
            EXPECT_EQ(e->szPath, c.path);
            EXPECT_EQ(e->nNumFrames, 0);
            EXPECT_EQ(e->pThumbnail, nullptr);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Loader, MultiFrame,
    ::testing::Values(MultiCase{"twelve.gif", twelveGifFrames(), nullptr},
                      MultiCase{
                          "pages.tiff",
                          {{50, 40, kColors[0]}, {300, 200, kColors[1]}, {20, 10, kColors[2]}},
                          "-type TrueColor -depth 8"},
                      MultiCase{"icons.ico",
                                {{16, 16, kColors[3]},
                                 {32, 32, kColors[4]},
                                 {48, 48, kColors[5]},
                                 {64, 64, kColors[6]}},
                                ""}),
    [](const auto& info) {
        return std::filesystem::path(info.param.name).extension().string().substr(1);
    });

// A damaged file with a picture extension still becomes one empty entry; the readers must
// not take it for something else either.
TEST(Loader, DamagedFilesGiveOneEmptyEntry) {
    TempDir dir;
    ASSERT_TRUE(magick("-size 64x64 xc:orange", dir.file("whole.png")));
    ASSERT_TRUE(magick("-size 64x64 xc:orange", dir.file("whole.jpg")));
    std::vector<uint8_t> png(33), jpg(20);
    {
        std::FILE* f = std::fopen(dir.file("whole.png").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        png.resize(std::fread(png.data(), 1, png.size(), f));  // signature and IHDR only
        std::fclose(f);
        f = std::fopen(dir.file("whole.jpg").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        jpg.resize(std::fread(jpg.data(), 1, jpg.size(), f));
        std::fclose(f);
    }
    writeFile(dir.file("cut.png"), png);
    writeFile(dir.file("cut.jpg"), jpg);
    std::vector<uint8_t> huge = listtest::bmp24(2, 2);
    huge[18] = huge[19] = huge[22] = huge[23] = 0xff;  // 65535 x 65535 in 70 bytes
    writeFile(dir.file("huge.bmp"), huge);
    writeFile(dir.file("empty.gif"), std::string_view());

    CPictureList list;
    for (const char* name : {"cut.png", "cut.jpg", "huge.bmp", "empty.gif"}) {
        const std::string path = dir.file(name);
        SCOPED_TRACE(path);
        const int first = list.GetEntryCount();
        ASSERT_EQ(list.AddFile(path.c_str()), 1);
        const PictureEntry* e = list.GetEntry(first);
        EXPECT_EQ(e->nWidth, 0);
        EXPECT_EQ(e->nHeight, 0);
        EXPECT_EQ(e->nBpp, 0);
        EXPECT_EQ(e->nNumFrames, 0);
        ASSERT_NE(e->pThumbnail, nullptr);
        EXPECT_FALSE(e->pThumbnail->IsValid());
    }
}

// A file past the size limit is not read, just as the render's load refuses it: a good
// picture at its start followed by a hole gives one empty entry, not a 2 x 2 one.
TEST(Loader, FilesPastTheSizeLimitAreNotRead) {
    TempDir dir;
    const std::string path = dir.file("big.bmp");
    writeFile(path, listtest::bmp24(2, 2));
    std::filesystem::resize_file(path, codecs::kMaxFileBytes + 1);  // sparse: costs no space

    CPictureList list;
    ASSERT_EQ(list.AddFile(path.c_str()), 1);
    const PictureEntry* e = list.GetEntry(0);
    EXPECT_EQ(e->nWidth, 0);
    EXPECT_EQ(e->nBpp, 0);
    ASSERT_NE(e->pThumbnail, nullptr);
    EXPECT_FALSE(e->pThumbnail->IsValid());
    CxImage render;
    EXPECT_FALSE(render.Load(path, ImageFormatFromPath(path.c_str())));
    EXPECT_NE(render.GetLastError().find("file too large"), std::string::npos)
        << render.GetLastError();

    // The same start with an ordinary length decodes.
    std::filesystem::resize_file(path, 4096);
    CPictureList small;
    ASSERT_EQ(small.AddFile(path.c_str()), 1);
    EXPECT_EQ(small.GetEntry(0)->nWidth, 2);
}

// Paths are kept whole and byte for byte, however long, in UTF-8.
TEST(Loader, LongAndNonAsciiPathsAreKept) {
    TempDir dir;
    std::filesystem::path folder = dir.path();
    for (int i = 0; i < 4; ++i) folder /= std::string(70, static_cast<char>('a' + i));
    folder /= "Fotos-Größe-写真";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "Überblick.bmp").string();
    ASSERT_GT(path.size(), 300u);
    writeFile(path, listtest::bmp24(3, 2));
    CPictureList list;
    ASSERT_EQ(list.AddFile(path.c_str()), 1);
    EXPECT_EQ(list.GetEntry(0)->szPath, path);
    EXPECT_EQ(ImageFormatFromPath(path.c_str()), 1);
}

}  // namespace
