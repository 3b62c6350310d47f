// SPDX-License-Identifier: GPL-2.0-or-later
// Animated WebP, APNG and AVIF, and WebP and AVIF stills: every composed frame and every delay
// against an independent decoder (PIL for WebP, ffmpeg for APNG, avifdec for AVIF),
// on files made by img2webp, ffmpeg, avifenc and a hand-built APNG that uses every dispose and
// blend rule.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/codecs/formats.h"
#include "imaging/codecs/frame_sequence.h"
#include "list/picture_list.h"
#include "support/command.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

using testsupport::readFile;
using testsupport::runCommand;
using testsupport::runQuietly;
using testsupport::shellQuote;
using testsupport::TempDir;
using testsupport::writeFile;

// An APNG of 24 x 16 built chunk by chunk: frame 0 is the file's image or, with `hidden`,
// follows a default image that is not part of the animation. The frames cover the dispose
// rules (none, background, previous), both blends, partial alpha and a delay of denominator 0
// (a hundredth).
const char* const kApngMaker = R"PY(
import struct, sys, zlib
path, hidden = sys.argv[1], sys.argv[2] == '1'
def chunk(t, d):
    return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
def pixels(w, h, f):
    rows = b''
    for y in range(h):
        rows += b'\0' + b''.join(bytes(f(x, y)) for x in range(w))
    return zlib.compress(rows)
W, H = 24, 16
frames = [
    (24, 16, 0, 0, 1, 10, 0, 0, lambda x, y: (200, 10 * x % 256, 10 * y, 255)),
    (10, 8, 2, 3, 7, 100, 1, 1, lambda x, y: (0, 255, 0, 128 if x < 5 else 255)),
    (12, 6, 6, 5, 2, 0, 2, 1, lambda x, y: (0, 0, 255, 0 if (x + y) % 3 == 0 else 255)),
    (8, 8, 14, 6, 1, 1, 0, 0, lambda x, y: (255, 255, 0, 64)),
    (22, 14, 1, 1, 3, 20, 1, 1, lambda x, y: (x * 10, y * 15, 128, 200 if y < 8 else 0)),
    (5, 5, 1, 1, 1, 4, 0, 1, lambda x, y: (90, 90, 90, 255)),
]
out = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', W, H, 8, 6, 0, 0, 0))
out += chunk(b'acTL', struct.pack('>II', len(frames), 0))
seq = 0
if hidden:
    out += chunk(b'IDAT', pixels(W, H, lambda x, y: (1, 2, 3, 255)))
for i, (w, h, x, y, dn, dd, dispose, blend, f) in enumerate(frames):
    out += chunk(b'fcTL', struct.pack('>IIIIIHHBB', seq, w, h, x, y, dn, dd, dispose, blend))
    seq += 1
    data = pixels(w, h, f)
    if i == 0 and not hidden:
        out += chunk(b'IDAT', data)
    else:
        out += chunk(b'fdAT', struct.pack('>I', seq) + data)
        seq += 1
out += chunk(b'IEND', b'')
open(path, 'wb').write(out)
)PY";

// Every frame PIL composes, as RGBA bytes one after the other, and the delays it reads (ms).
const char* const kPilFrames = R"PY(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
out = open(sys.argv[2], 'wb')
delays = []
for i in range(getattr(im, 'n_frames', 1)):
    im.seek(i)
    out.write(im.convert('RGBA').tobytes())
    delays.append(im.info.get('duration', 0))
print(im.size[0], im.size[1], ' '.join(str(float(d)) for d in delays))
)PY";

struct Reference {
    int width = 0, height = 0;
    std::vector<std::vector<uint8_t>> frames;  // top-down RGBA
    std::vector<double> delaysMs;
};

Reference pilFrames(const TempDir& dir, const std::string& file) {
    Reference ref;
    const std::string& py = testsupport::python();
    if (py.empty()) return ref;
    writeFile(dir / "frames.py", std::string_view(kPilFrames));
    const testsupport::CommandResult r =
        runCommand(py + " " + shellQuote(dir / "frames.py") + " " + shellQuote(file) + " " +
                   shellQuote(dir / "ref.rgba"));
    if (r.status != 0) return ref;
    std::istringstream in(r.output);
    in >> ref.width >> ref.height;
    for (double d; in >> d;) ref.delaysMs.push_back(d);
    const std::vector<uint8_t> all = readFile(dir / "ref.rgba");
    const size_t bytes = size_t(ref.width) * ref.height * 4;
    for (size_t at = 0; bytes && at + bytes <= all.size(); at += bytes)
        ref.frames.emplace_back(all.begin() + std::ptrdiff_t(at),
                                all.begin() + std::ptrdiff_t(at + bytes));
    return ref;
}

// ffmpeg's decode of every frame of `file` to RGBA.
Reference ffmpegFrames(const TempDir& dir, const std::string& file, int width, int height) {
    Reference ref{width, height, {}, {}};
    if (runQuietly("ffmpeg -nostdin -v error -y -i " + shellQuote(file) +
                   " -fps_mode passthrough -f rawvideo -pix_fmt rgba " +
                   shellQuote(dir / "ff.rgba")) != 0)
        return ref;
    const std::vector<uint8_t> all = readFile(dir / "ff.rgba");
    const size_t bytes = size_t(width) * height * 4;
    for (size_t at = 0; at + bytes <= all.size(); at += bytes)
        ref.frames.emplace_back(all.begin() + std::ptrdiff_t(at),
                                all.begin() + std::ptrdiff_t(at + bytes));
    return ref;
}

// The picture as top-down RGBA (alpha 255 without an alpha plane).
std::vector<uint8_t> rgbaOf(const CxImage& image) {
    std::vector<uint8_t> out;
    for (int32_t y = image.GetHeight() - 1; y >= 0; --y) {
        for (int32_t x = 0; x < image.GetWidth(); ++x) {
            const RGBQUAD c = image.GetPixelColor(x, y);
            out.insert(out.end(), {c.rgbRed, c.rgbGreen, c.rgbBlue,
                                   image.AlphaIsValid() ? image.AlphaGet(x, y) : uint8_t(255)});
        }
    }
    return out;
}

// The largest difference of a colour value or of alpha between two RGBA frames, the colour
// of pixels both leave fully transparent not counted.
int largestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return 256;
    int worst = 0;
    for (size_t i = 0; i < a.size(); i += 4) {
        worst = std::max(worst, std::abs(a[i + 3] - b[i + 3]));
        if (a[i + 3] == 0 && b[i + 3] == 0) continue;
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(a[i + c] - b[i + c]));
    }
    return worst;
}

// Checks every frame the loader makes of `file` against `ref`, and each entry's duration
// against `delaysMs` (none given: not checked).
void expectFrames(const std::string& file, const Reference& ref, int tolerance,
                  const std::vector<double>& delaysMs) {
    ASSERT_FALSE(ref.frames.empty()) << "no reference frames";
    CPictureList list;
    ASSERT_EQ(list.AddFile(file.c_str()), int(ref.frames.size())) << list.GetLastAddError();
    for (int i = 0; i < list.GetEntryCount(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const PictureEntry* e = list.GetEntry(i);
        EXPECT_EQ(e->nWidth, ref.width);
        EXPECT_EQ(e->nHeight, ref.height);
        if (!delaysMs.empty()) {
            ASSERT_TRUE(e->duration.known());
            EXPECT_NEAR(1000.0 * double(e->duration.num) / double(e->duration.den),
                        delaysMs[size_t(i)], 0.5);
        }
        // As the render reads it: frame by frame through the file's reader.
        CxImage image;
        image.SetFrame(i);
        ASSERT_TRUE(image.Load(file, ImageFormatFromName(file.c_str()))) << image.GetLastError();
        EXPECT_EQ(image.GetNumFrames(), int(ref.frames.size()));
        EXPECT_LE(largestDifference(rgbaOf(image), ref.frames[size_t(i)]), tolerance);
    }
}

TEST(Animations, HandBuiltApngUsesEveryDisposeAndBlendRule) {
    TempDir dir;
    const std::string& py = testsupport::python();
    ASSERT_FALSE(py.empty()) << "PIL is missing";
    writeFile(dir / "make.py", std::string_view(kApngMaker));
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "default image apart" : "default image is frame 0");
        const std::string file = dir.file(hidden ? "hidden.png" : "shown.apng");
        ASSERT_EQ(runQuietly(py + " " + shellQuote(dir / "make.py") + " " + shellQuote(file) +
                             (hidden ? " 1" : " 0")),
                  0);
        // ffmpeg, as PIL pastes a partly transparent frame over another with the alpha
        // itself blended, which the format's "over" does not do.
        const Reference ref = ffmpegFrames(dir, file, 24, 16);
        ASSERT_EQ(ref.frames.size(), 6u);
        // Partly transparent pixels drawn over others round by a unit either way.
        expectFrames(file, ref, 1, {100, 70, 20, 1000, 150, 250});
    }
}

TEST(Animations, FfmpegApngAndImg2webpWebpAgainstTheirDecoders) {
    TempDir dir;
    // Frames with transparent parts that move, so the encoders pick varied rules.
    ASSERT_EQ(runQuietly("ffmpeg -nostdin -v error -y -f lavfi -i "
                         "\"testsrc2=size=33x21:rate=10,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':"
                         "b='b(X,Y)':a='if(lt(mod(X+N*3,20),8),0,255)'\" -frames:v 8 "
                         "-plays 0 -f apng " +
                         shellQuote(dir / "ff.apng")),
              0);
    {
        SCOPED_TRACE("ffmpeg APNG");
        const Reference ref = ffmpegFrames(dir, dir.file("ff.apng"), 33, 21);
        ASSERT_EQ(ref.frames.size(), 8u);
        expectFrames(dir.file("ff.apng"), ref, 0, std::vector<double>(8, 100.0));
    }
    std::string frames;
    for (int i = 0; i < 5; ++i) {
        const std::string png = dir.file("w" + std::to_string(i) + ".png");
        ASSERT_EQ(runQuietly("ffmpeg -nostdin -v error -y -f lavfi -i "
                             "\"testsrc2=size=31x19,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':"
                             "b='b(X,Y)':a='if(lt(X," +
                             std::to_string(6 * i) + "),0,255)'\" -frames:v 1 " + shellQuote(png)),
                  0);
        frames += " -d " + std::to_string(20 + 30 * i) + (i % 2 ? " -lossy" : " -lossless") + " " +
                  shellQuote(png);
    }
    ASSERT_EQ(runQuietly("img2webp -loop 0 -mixed" + frames + " -o " + shellQuote(dir / "a.webp")),
              0);
    {
        SCOPED_TRACE("img2webp WebP");
        const Reference ref = pilFrames(dir, dir.file("a.webp"));
        ASSERT_EQ(ref.frames.size(), 5u);
        expectFrames(dir.file("a.webp"), ref, 0, ref.delaysMs);
    }
    // A still WebP is one entry without a duration.
    ASSERT_EQ(runQuietly("cwebp -quiet -lossless " + shellQuote(dir / "w2.png") + " -o " +
                         shellQuote(dir / "still.webp")),
              0);
    const Reference still = pilFrames(dir, dir.file("still.webp"));
    expectFrames(dir.file("still.webp"), still, 0, {});
    CPictureList list;
    ASSERT_EQ(list.AddFile(dir.file("still.webp").c_str()), 1);
    EXPECT_FALSE(list.GetEntry(0)->duration.known());
}

TEST(Animations, AvifStillAndSequenceAgainstAvifdec) {
    TempDir dir;
    std::string inputs;
    const int durations[] = {7, 100, 2, 33};
    for (int i = 0; i < 4; ++i) {
        const std::string png = dir.file("a" + std::to_string(i) + ".png");
        ASSERT_EQ(runQuietly("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=35x23 -vf "
                             "\"hue=h=" +
                             std::to_string(80 * i) + "\" -frames:v 1 " + shellQuote(png)),
                  0);
        inputs += " --duration " + std::to_string(durations[i]) + " " + shellQuote(png);
    }
    ASSERT_EQ(runQuietly("avifenc -s 10 -j 1 --timescale 100" + inputs + " " +
                         shellQuote(dir / "seq.avif")),
              0);
    ASSERT_EQ(runQuietly("avifenc -s 10 -j 1 " + shellQuote(dir / "a1.png") + " " +
                         shellQuote(dir / "still.avif")),
              0);
    for (const char* name : {"seq.avif", "still.avif"}) {
        SCOPED_TRACE(name);
        const std::string file = dir.file(name);
        const bool sequence = std::string(name) == "seq.avif";
        Reference ref{35, 23, {}, {}};
        for (int i = 0; i < (sequence ? 4 : 1); ++i) {
            const std::string out = dir.file("dec" + std::to_string(i) + ".png");
            ASSERT_EQ(runQuietly("avifdec -j 1 --index " + std::to_string(i) + " " +
                                 shellQuote(file) + " " + shellQuote(out)),
                      0);
            CxImage png;
            ASSERT_TRUE(png.Load(out, int(ImageFormat::Png)));
            ref.frames.push_back(rgbaOf(png));
        }
        std::vector<double> delays;
        for (int d : durations) delays.push_back(10.0 * d);
        expectFrames(file, ref, 0, sequence ? delays : std::vector<double>{});
        if (!sequence) {
            CPictureList list;
            ASSERT_EQ(list.AddFile(file.c_str()), 1);
            EXPECT_FALSE(list.GetEntry(0)->duration.known());
        }
    }
}

// A GIF's delays are its entries' durations; a delay under 2 hundredths is shown as 10, as
// players show it.
TEST(Animations, GifDelaysBecomeDurations) {
    TempDir dir;
    std::string frames;
    const int delays[] = {2, 7, 100, 0};
    for (int i = 0; i < 4; ++i) {
        std::string name = "g";
        name += std::to_string(i);
        name += ".png";
        const std::string png = dir.file(name);
        ASSERT_EQ(runQuietly("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=20x10 -vf "
                             "\"hue=h=" +
                             std::to_string(90 * i) + "\" -frames:v 1 " + shellQuote(png)),
                  0);
        frames += " -delay " + std::to_string(delays[i]) + " " + shellQuote(png);
    }
    ASSERT_EQ(runQuietly("convert" + frames + " " + shellQuote(dir / "d.gif")), 0);
    CPictureList list;
    ASSERT_EQ(list.AddFile(dir.file("d.gif").c_str()), 4);
    const int64_t expected[] = {2, 7, 100, 10};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(list.GetEntry(i)->duration, (codecs::FrameTime{expected[i], 100})) << i;
    }
}

}  // namespace
