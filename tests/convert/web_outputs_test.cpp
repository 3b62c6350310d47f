// SPDX-License-Identifier: GPL-2.0-or-later
// MP4, WebM, animated WebP, APNG and PNG pictures, end to end through the render engine, read
// back by tools that are not ours: ffprobe and ffmpeg for the movies, PIL and a chunk walk for
// the animations and pictures.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "convert/media_writer.h"
#include "convert/render_engine.h"
#include "convert/render_fixtures.h"
#include "convert/small_disk.h"
#include "list/picture_list.h"
#include "platform/atomic_file.h"

namespace {

namespace fs = std::filesystem;
using namespace render_fixtures;

// Distinct frames of a photograph's smoothness at the output size, so the resample is the
// identity and each frame's pixels are known: frame k is a gradient shifted by k. With
// `noise`, frames of random pixels that no coder can pack.
bool makeSources(const fs::path& folder, int count, int width, int height, bool noise = false) {
    static const char* kScript = R"PY(
import os, sys
from PIL import Image
d, n, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
noise = sys.argv[5] == "1"
for k in range(n):
    if noise:
        Image.frombytes("RGB", (w, h), os.urandom(w * h * 3)).save("%s/src%02d.png" % (d, k))
        continue
    im = Image.new("RGB", (w, h))
    tri = lambda v: abs(v % 510 - 255)
    im.putdata([(tri(x * 3 + 40 * k), tri(y * 5 + 20 * k), tri(128 + x + y - 30 * k))
                if w > 40 else (60 + 40 * k + x, 90 + 2 * y, 200 - 30 * k)
                for y in range(h) for x in range(w)])
    im.save("%s/src%02d.png" % (d, k))
)PY";
    return runPython(folder, kScript,
                     shellQuote(folder) + " " + std::to_string(count) + " " +
                         std::to_string(width) + " " + std::to_string(height) +
                         (noise ? " 1" : " 0"))
               .status == 0;
}

// Reads an output back and prints one line per thing that is not as it must be; nothing when
// all is right. Arguments: output, type name, frame count, rate as num den, width, height,
// source folder, lossless (1/0), and for a movie the codec it must hold (default: the type's).
const char* kChecker = R"PY(
import sys, json, subprocess, struct, zlib
from fractions import Fraction
from PIL import Image, ImageSequence
out, kind, n, num, den, w, h, src, lossless = sys.argv[1:10]
codec = sys.argv[10] if len(sys.argv) > 10 else ("h264" if kind == "mp4" else "vp9")
n, num, den, w, h, lossless = int(n), int(num), int(den), int(w), int(h), lossless == "1"
tick = Fraction(den, num)
problems = []
def bad(text):
    problems.append(text)
expected = [Image.open("%s/src%02d.png" % (src, k)).convert("RGB").tobytes() for k in range(n)]

def psnr(a, b):
    if len(a) != len(b):
        return -1.0
    se = sum((x - y) * (x - y) for x, y in zip(a, b))
    if se == 0:
        return 99.0
    import math
    return 10 * math.log10(255 * 255 * len(a) / se)

def compare(frames):
    if len(frames) != n:
        bad("decoded %d frames, not %d" % (len(frames), n))
    for k, (got, want) in enumerate(zip(frames, expected)):
        if lossless:
            if got != want:
                bad("frame %d: pixels differ" % k)
        else:
            p = psnr(got, want)
            if p < 35:
                bad("frame %d: PSNR %.2f dB" % (k, p))

def ms_start(k):
    return (k * 1000 * den + num // 2) // num

if kind in ("mp4", "webm"):
    probe = json.loads(subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
         "stream=codec_name,pix_fmt,color_space,color_transfer,color_primaries,color_range,"
         "width,height,time_base:frame=pts,pkt_duration:format=duration",
         "-of", "json", out], capture_output=True, check=True).stdout)
    s = probe["streams"][0]
    want = {"codec_name": codec, "pix_fmt": "yuv420p",
            "color_space": "bt709", "color_transfer": "bt709", "color_primaries": "bt709",
            "color_range": "tv", "width": w, "height": h}
    for key, value in want.items():
        if s.get(key) != value:
            bad("%s is %s, not %s" % (key, s.get(key), value))
    a, b = s["time_base"].split("/")
    tb = Fraction(int(a), int(b))
    frames = probe["frames"]
    if len(frames) != n:
        bad("%d frames, not %d" % (len(frames), n))
    for k, f in enumerate(frames):
        start = f["pts"] * tb
        # Matroska counts in milliseconds: its times are the exact ones rounded.
        if kind == "mp4" and start != k * tick:
            bad("frame %d starts at %s, not %s" % (k, start, k * tick))
        if kind == "webm" and start != Fraction(ms_start(k), 1000):
            bad("frame %d starts at %s ms, not %d" % (k, start * 1000, ms_start(k)))
    total = Fraction(probe["format"]["duration"])
    if abs(total - n * tick) > Fraction(1, 1000):
        bad("length %s s, not %s" % (float(total), float(n * tick)))
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", out, "-f", "rawvideo", "-pix_fmt",
                          "rgb24", "-"], capture_output=True, check=True).stdout
    size = w * h * 3
    compare([raw[i:i + size] for i in range(0, len(raw), size)])
elif kind == "webp":
    im = Image.open(out)
    if im.format != "WEBP":
        bad("not a WebP file")
    if im.info.get("loop") != 0:
        bad("loop %s, not forever" % im.info.get("loop"))
    frames, durations = [], []
    for frame in ImageSequence.Iterator(im):
        frames.append(frame.convert("RGB").tobytes())
        durations.append(frame.info.get("duration"))
        if frame.size != (w, h):
            bad("frame size %s" % (frame.size,))
    for k, d in enumerate(durations):
        if d != ms_start(k + 1) - ms_start(k):
            bad("frame %d lasts %s ms, not %d" % (k, d, ms_start(k + 1) - ms_start(k)))
    compare(frames)
elif kind == "apng":
    data = open(out, "rb").read()
    pos, plays, fctl = 8, None, []
    while pos + 8 <= len(data):
        length, name = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if name == b"IHDR" and struct.unpack(">II", body[:8]) != (w, h):
            bad("IHDR size %s" % (struct.unpack(">II", body[:8]),))
        if name == b"acTL":
            frames_said, plays = struct.unpack(">II", body)
            if frames_said != n:
                bad("acTL says %d frames" % frames_said)
        if name == b"fcTL":
            fctl.append(struct.unpack(">IIIIIHHBB", body[:26]))
        pos += 12 + length
    if plays != 0:
        bad("plays %s, not forever" % plays)
    if len(fctl) != n:
        bad("%d fcTL chunks" % len(fctl))
    for k, c in enumerate(fctl):
        delay = Fraction(c[5], c[6] or 100)
        if delay != tick:
            bad("frame %d lasts %s s, not %s" % (k, delay, tick))
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_name,pix_fmt",
                            "-of", "csv=p=0", out], capture_output=True, text=True).stdout.strip()
    if probe != "apng,rgb24":
        bad("ffprobe reads %s" % probe)
    im = Image.open(out)
    compare([f.convert("RGB").tobytes() for f in ImageSequence.Iterator(im)])
elif kind == "png":
    frames = []
    for k in range(n):
        im = Image.open("%s/render%03d.png" % (out, k))
        if im.format != "PNG" or im.mode != "RGB" or im.size != (w, h):
            bad("picture %d: %s %s %s" % (k, im.format, im.mode, im.size))
        frames.append(im.convert("RGB").tobytes())
    compare(frames)
print("\n".join(problems))
)PY";

struct Rate {
    const char* text;
    int num;
    int den;
};

struct Size {
    int width;
    int height;
};

struct Render {
    RenderBeginResult begin;
    RenderFinishResult finish;
    int frames = 0;
};

Render render(CPictureList& list, OutputType type, const std::string& out, Size size, float rate,
              int quality = -1, int jobs = 0, const std::string& codec = {}) {
    Render run;
    RenderEngine engine;
    engine.SetSettings(out, size.width, size.height, list, rate, type);
    engine.SetEncoding(quality, -1);
    engine.SetCodec(codec);
    if (jobs > 0) engine.SetWorkerCount(jobs);
    run.begin = engine.Begin(nullptr);
    if (!run.begin.ok()) return run;
    while (!engine.IsComplete() && engine.Step().rendered) ++run.frames;
    run.finish = engine.Finish();
    return run;
}

class WebOutputs : public ::testing::Test {
  protected:
    void SetUp() override {
        if (python().empty()) GTEST_SKIP() << "python3 with PIL is needed";
    }
    ScratchDir dir;

    // Sources of the size in their own folder, in a list.
    fs::path sources(Size size, int count, CPictureList& list, bool noise = false) {
        const fs::path folder = dir.path() / ("src-" + std::to_string(size.width) + "x" +
                                              std::to_string(size.height) + (noise ? "n" : ""));
        if (!fs::exists(folder)) {
            fs::create_directories(folder);
            EXPECT_TRUE(makeSources(folder, count, size.width, size.height, noise));
        }
        for (int k = 0; k < count; ++k) {
            char name[24];
            std::snprintf(name, sizeof name, "src%02d.png", k);
            list.AddFileWithoutDecoding((folder / name).c_str());
        }
        return folder;
    }

    std::string check(const fs::path& out, OutputType type, int count, Rate rate, Size size,
                      const fs::path& source, bool lossless, const std::string& codec = {}) {
        const CommandResult r =
            runPython(dir.path(), kChecker,
                      shellQuote(out) + " " + OutputTypeName(type) + " " + std::to_string(count) +
                          " " + std::to_string(rate.num) + " " + std::to_string(rate.den) + " " +
                          std::to_string(size.width) + " " + std::to_string(size.height) + " " +
                          shellQuote(source) + " " + (lossless ? "1" : "0") +
                          (codec.empty() ? "" : " " + codec));
        if (r.status != 0) return "the checker failed";
        std::string problems = r.output;
        while (!problems.empty() && problems.back() == '\n') problems.pop_back();
        return problems;
    }
};

// Every new type at awkward sizes and rates: codec, pixel format and colour tags, frame count,
// size, every frame's start and the whole length, loops, and the pixels against the sources
// (lossless types exactly, lossy ones at 35 dB or better at the default quality).
TEST_F(WebOutputs, TypesSizesAndRatesReadBackRight) {
    const OutputType types[] = {OutputType::Mp4, OutputType::WebM, OutputType::WebP,
                                OutputType::Apng, OutputType::PngSequence};
    const Rate rates[] = {{"15", 15, 1}, {"29.97", 2997, 100}, {"0.01", 1, 100}, {"60", 60, 1}};
    struct Case {
        Size size;
        std::vector<Rate> rates;
    };
    const Case cases[] = {
        {{33, 17}, {std::begin(rates), std::end(rates)}},
        {{1, 1}, {std::begin(rates), std::end(rates)}},
        {{4096, 8}, {rates[1]}},
    };
    constexpr int kFrames = 3;
    for (const Case& c : cases) {
        CPictureList list;
        const fs::path source = sources(c.size, kFrames, list);
        for (OutputType type : types) {
            for (const Rate& rate : c.rates) {
                if (type == OutputType::PngSequence && rate.num != 15) continue;
                SCOPED_TRACE(std::string(OutputTypeName(type)) + " " +
                             std::to_string(c.size.width) + "x" + std::to_string(c.size.height) +
                             " at " + rate.text);
                const fs::path out =
                    dir.path() /
                    (std::string("out-") + OutputTypeName(type) + std::to_string(rate.num) + "-" +
                     std::to_string(c.size.width) + OutputTypeExtension(type));
                const Render run = render(list, type, out.string(), c.size,
                                          static_cast<float>(RenderFrameRate(rate.text)));
                ASSERT_TRUE(run.begin.ok()) << run.begin.detail();
                ASSERT_TRUE(run.finish.ok()) << run.finish.message();
                EXPECT_EQ(run.frames, kFrames);
                const bool lossless = type == OutputType::Apng || type == OutputType::PngSequence;
                EXPECT_EQ(check(out, type, kFrames, rate, c.size, source, lossless), "");
            }
        }
    }
}

// AV1 in both containers, through SVT-AV1 (even sides from 64) and libaom (the 1 x 1 and odd
// frames SVT-AV1 refuses), at the size asked for: the same facts as the default codecs,
// colour tags in the stream and the container, pixels at 35 dB or better.
TEST_F(WebOutputs, Av1MoviesReadBackRight) {
    const Rate rates[] = {{"15", 15, 1}, {"29.97", 2997, 100}};
    const Size sizes[] = {{96, 64}, {33, 17}, {1, 1}};
    constexpr int kFrames = 3;
    for (const Size& size : sizes) {
        CPictureList list;
        const fs::path source = sources(size, kFrames, list);
        for (OutputType type : {OutputType::Mp4, OutputType::WebM}) {
            for (const Rate& rate : rates) {
                SCOPED_TRACE(std::string(OutputTypeName(type)) + " av1 " +
                             std::to_string(size.width) + "x" + std::to_string(size.height) +
                             " at " + rate.text);
                const fs::path out =
                    dir.path() /
                    (std::string("av1-") + OutputTypeName(type) + std::to_string(rate.num) + "-" +
                     std::to_string(size.width) + OutputTypeExtension(type));
                const Render run =
                    render(list, type, out.string(), size,
                           static_cast<float>(RenderFrameRate(rate.text)), -1, 0, "av1");
                ASSERT_TRUE(run.begin.ok()) << run.begin.detail();
                ASSERT_TRUE(run.finish.ok()) << run.finish.message();
                EXPECT_EQ(run.frames, kFrames);
                EXPECT_EQ(check(out, type, kFrames, rate, size, source, false, "av1"), "");
            }
        }
    }
    // The sequence header carries the colour description itself, not only the container,
    // from either encoder.
    for (const char* name : {"av1-webm15-96.webm", "av1-mp415-33.mp4"}) {
        SCOPED_TRACE(name);
        const CommandResult trace = runCommand(
            "ffmpeg -v trace -i " + shellQuote(dir.path() / name) +
            " -c copy -bsf:v trace_headers -f null - 2>&1 | grep -E "
            "' (color_primaries|transfer_characteristics|matrix_coefficients|color_range) ' | "
            "awk '{print $5 \"=\" $NF}' | sort -u | tr '\\n' ' '");
        EXPECT_EQ(trace.output,
                  "color_primaries=1 color_range=0 matrix_coefficients=1 "
                  "transfer_characteristics=1 ");
    }
}

// A codec the type does not have is refused before any file is made.
TEST_F(WebOutputs, UnknownCodecIsRefusedAtBegin) {
    CPictureList list;
    sources({8, 8}, 1, list);
    const fs::path out = dir.path() / "wrong.mp4";
    const Render run = render(list, OutputType::Mp4, out.string(), {8, 8}, 15.0f, -1, 0, "vp9");
    EXPECT_FALSE(run.begin.ok());
    EXPECT_NE(run.begin.detail().find("codec \"vp9\""), std::string::npos) << run.begin.detail();
    EXPECT_FALSE(fs::exists(out));
}

// WebP at quality 100 is the lossless coder: the pixels come back exactly.
TEST_F(WebOutputs, WebPAtQualityHundredIsLossless) {
    CPictureList list;
    const Size size{21, 13};
    const fs::path source = sources(size, 3, list);
    const fs::path out = dir.path() / "lossless.webp";
    const Render run = render(list, OutputType::WebP, out.string(), size, 15.0f, 100);
    ASSERT_TRUE(run.finish.ok()) << run.finish.message();
    EXPECT_EQ(check(out, OutputType::WebP, 3, {"15", 15, 1}, size, source, true), "");
}

// The WebP file is written frame by frame: walked chunk by chunk it must be one RIFF file of the
// right size with the animation's header, loops forever, and one whole-canvas frame chunk per
// entry of the list, also where entries in a row are the same picture (nothing merged), each
// with its carried duration; libwebp's own checker finds no fault, and PIL decodes every frame.
TEST_F(WebOutputs, WebPKeepsEveryEntryAsAFrameOfItsOwn) {
    static const char* kWalk = R"PY(
import struct, subprocess, sys
out, n, num, den, w, h, lossless = sys.argv[1:8]
n, num, den, w, h = int(n), int(num), int(den), int(w), int(h)
data = open(out, "rb").read()
problems = []
def bad(text):
    problems.append(text)
def u24(b):
    return b[0] | b[1] << 8 | b[2] << 16
if data[:4] != b"RIFF" or data[8:12] != b"WEBP":
    bad("not a RIFF WEBP file")
if struct.unpack("<I", data[4:8])[0] != len(data) - 8:
    bad("RIFF size %d for a file of %d bytes" % (struct.unpack("<I", data[4:8])[0], len(data)))
pos, names, frames = 12, [], []
while pos + 8 <= len(data):
    name, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
    body = data[pos + 8:pos + 8 + size]
    names.append(name)
    if name == b"VP8X":
        if body[0] != 0x02 or (u24(body[4:7]) + 1, u24(body[7:10]) + 1) != (w, h):
            bad("VP8X flags %#x canvas %dx%d" % (body[0], u24(body[4:7]) + 1, u24(body[7:10]) + 1))
    elif name == b"ANIM":
        if struct.unpack("<H", body[4:6])[0] != 0:
            bad("loop count %d" % struct.unpack("<H", body[4:6])[0])
    elif name == b"ANMF":
        x, y, fw, fh, d = (u24(body[i:i + 3]) for i in range(0, 15, 3))
        if (x, y, fw + 1, fh + 1, body[15]) != (0, 0, w, h, 0x02):
            bad("frame %d at %d,%d size %dx%d flags %#x" % (len(frames), x, y, fw + 1, fh + 1,
                                                            body[15]))
        frames.append((d, body[16:20]))
    pos += 8 + size + (size & 1)
if pos != len(data):
    bad("%d bytes past the last chunk" % (len(data) - pos))
if names[:2] != [b"VP8X", b"ANIM"] or any(c != b"ANMF" for c in names[2:]):
    bad("chunks %s" % names)
if len(frames) != n:
    bad("%d frame chunks, not %d" % (len(frames), n))
start = lambda k: (k * 1000 * den + num // 2) // num
picture = b"VP8L" if lossless == "1" else b"VP8 "
for k, (d, inner) in enumerate(frames):
    if d != start(k + 1) - start(k):
        bad("frame %d lasts %d ms, not %d" % (k, d, start(k + 1) - start(k)))
    if inner != picture:
        bad("frame %d holds %s" % (k, inner))
info = subprocess.run(["webpinfo", "-quiet", out], capture_output=True, text=True)
if info.returncode != 0:
    bad("webpinfo: " + (info.stdout + info.stderr).strip())
print("\n".join(problems))
)PY";
    if (runCommand("webpinfo -version").status != 0) GTEST_SKIP() << "webpinfo is needed";
    // Entries 0 0 1 1 1 2: the same picture twice and three times in a row.
    const int kPicks[] = {0, 0, 1, 1, 1, 2};
    constexpr int kCount = static_cast<int>(std::size(kPicks));
    const Rate rate{"29.97", 2997, 100};
    for (const Size size : {Size{1, 1}, Size{33, 17}}) {
        CPictureList distinct;
        const fs::path made = sources(size, 3, distinct);
        const fs::path repeated = dir.path() / ("repeated-" + std::to_string(size.width));
        fs::create_directories(repeated);
        CPictureList list;
        for (int k = 0; k < kCount; ++k) {
            char from[24], to[24];
            std::snprintf(from, sizeof from, "src%02d.png", kPicks[k]);
            std::snprintf(to, sizeof to, "src%02d.png", k);
            fs::copy_file(made / from, repeated / to, fs::copy_options::overwrite_existing);
            list.AddFileWithoutDecoding((repeated / to).c_str());
        }
        for (const int quality : {-1, 100}) {
            const bool lossless = quality == 100;
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) +
                         (lossless ? " lossless" : " lossy"));
            const fs::path out = dir.path() / ("repeated-" + std::to_string(size.width) +
                                               (lossless ? "-ll" : "") + ".webp");
            const Render run = render(list, OutputType::WebP, out.string(), size,
                                      static_cast<float>(RenderFrameRate(rate.text)), quality);
            ASSERT_TRUE(run.finish.ok()) << run.finish.message();
            const CommandResult walk = runPython(
                dir.path(), kWalk,
                shellQuote(out) + " " + std::to_string(kCount) + " " + std::to_string(rate.num) +
                    " " + std::to_string(rate.den) + " " + std::to_string(size.width) + " " +
                    std::to_string(size.height) + (lossless ? " 1" : " 0"));
            EXPECT_EQ(walk.status, 0);
            EXPECT_EQ(walk.output, "\n");
            EXPECT_EQ(check(out, OutputType::WebP, kCount, rate, size, repeated, lossless), "");
        }
    }
}

// A frame's start is carried from the exact rate, so no drift builds up over a long list.
TEST(WebOutputTiming, AnimationStartsCarryTheRounding) {
    struct Case {
        AviRate rate;
        int64_t index;
        int64_t ms;
    };
    const Case cases[] = {
        {{15, 1}, 1, 67},      {{15, 1}, 3, 200},
        {{2997, 100}, 1, 33},  {{2997, 100}, 10000, 333667},
        {{1, 100}, 1, 100000}, {{60, 1}, 10000, 166667},
        {{60, 1}, 2, 33},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AnimationFrameStartMs(c.index, c.rate), c.ms)
            << c.rate.num << "/" << c.rate.den << " frame " << c.index;
    }
}

// Frames of their own lengths: each type holds the exact starts rounded to what it counts in
// (ticks of the rate for MP4 and APNG, milliseconds for WebM and WebP), so the rounding is
// never added up; a duration given in other terms than the rate's is the same length.
TEST_F(WebOutputs, FramesLastTheDurationsGiven) {
    const Size size{32, 24};
    // Seconds; at 30 frames per second: 2, 4, 3, 1, 2 and 6 ticks.
    const FrameDuration durations[] = {{1, 15}, {2, 15}, {1, 10}, {1, 30}, {2, 30}, {1, 5}};
    const char* kReader = R"PY(
import sys, json, subprocess, struct
from PIL import Image, ImageSequence
out, kind = sys.argv[1:3]
if kind == "webp":
    durations = []
    for f in ImageSequence.Iterator(Image.open(out)):
        f.load()
        durations.append(str(f.info["duration"]))
    print(" ".join(durations))
elif kind == "apng":
    data, pos, delays = open(out, "rb").read(), 8, []
    while pos + 8 <= len(data):
        length, name = struct.unpack(">I4s", data[pos:pos + 8])
        if name == b"fcTL":
            num, den = struct.unpack(">HH", data[pos + 28:pos + 32])
            delays.append("%d/%d" % (num, den))
        pos += 12 + length
    print(" ".join(delays))
else:
    probe = json.loads(subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
         "frame=pts_time:format=duration", "-of", "json", out],
        capture_output=True, check=True).stdout)
    starts = ["%.3f" % float(f["pts_time"]) for f in probe["frames"]]
    print(" ".join(starts), "/", "%.3f" % float(probe["format"]["duration"]))
)PY";
    struct Case {
        OutputType type;
        const char* read;
    };
    for (const Case& c : {
             Case{OutputType::Mp4, "0.000 0.067 0.200 0.300 0.333 0.400 / 0.600"},
             Case{OutputType::WebM, "0.000 0.067 0.200 0.300 0.333 0.400 / 0.600"},
             Case{OutputType::WebP, "67 133 100 33 67 200"},
             Case{OutputType::Apng, "1/15 2/15 1/10 1/30 1/15 1/5"},
         }) {
        SCOPED_TRACE(OutputTypeName(c.type));
        const fs::path out = dir.path() / (std::string("timed") + OutputTypeExtension(c.type));
        auto writer = MediaWriter::Create(c.type);
        MediaSettings settings;
        settings.type = c.type;
        settings.path = out.string();
        settings.width = size.width;
        settings.height = size.height;
        settings.rate = {30, 1};
        ASSERT_TRUE(writer->Open(settings).ok());
        int k = 0;
        for (const FrameDuration& d : durations) {
            CxImage image;
            image.Create(size.width, size.height, 24);
            for (int y = 0; y < size.height; ++y)
                for (int x = 0; x < size.width; ++x)
                    image.SetPixelColor(x, y,
                                        RGBQUAD{static_cast<uint8_t>(40 * k + 3 * x),
                                                static_cast<uint8_t>(5 * y), 90, 0});
            ++k;
            ASSERT_TRUE(writer->AddFrame(image, d).ok());
        }
        ASSERT_TRUE(writer->Finish().ok());
        const CommandResult r =
            runPython(dir.path(), kReader, shellQuote(out) + " " + OutputTypeName(c.type));
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.output, std::string(c.read) + "\n");
    }
    // A duration that is not one is refused, and the file is then not kept.
    auto writer = MediaWriter::Create(OutputType::WebP);
    MediaSettings settings;
    settings.type = OutputType::WebP;
    settings.path = (dir.path() / "none.webp").string();
    settings.width = 8;
    settings.height = 8;
    ASSERT_TRUE(writer->Open(settings).ok());
    CxImage image;
    image.Create(8, 8, 24);
    EXPECT_EQ(writer->AddFrame(image, {0, 1}).code(), tessaline::ErrorCode::kUnsupported);
    EXPECT_FALSE(writer->Finish().ok());
    EXPECT_FALSE(fs::exists(settings.path));
}

// The encoders' threads follow the CPUs allowed, never --jobs, and the render's workers only
// prepare frames: every --jobs gives the same bytes. x264 is the exception: encoders opened one
// after another in one process do not always code the same pictures to the same bytes (seen with
// one encoder thread as with four, with the very same pictures handed in), so an MP4 is held to
// being the same movie (every frame there, close to its picture) rather than the same bytes.
TEST_F(WebOutputs, SameBytesForEveryWorkerCount) {
    CPictureList list;
    const Size size{45, 31};
    const fs::path source = sources(size, 6, list);
    for (OutputType type :
         {OutputType::Mp4, OutputType::WebM, OutputType::WebP, OutputType::Apng}) {
        SCOPED_TRACE(OutputTypeName(type));
        std::vector<std::vector<uint8_t>> files;
        for (int jobs : {1, 3}) {
            const fs::path out =
                dir.path() / ("jobs" + std::to_string(jobs) + OutputTypeExtension(type));
            ASSERT_TRUE(render(list, type, out.string(), size, 15.0f, -1, jobs).finish.ok());
            files.push_back(readFile(out));
            if (type == OutputType::Mp4) {
                EXPECT_EQ(check(out, type, 6, {"15", 15, 1}, size, source, false), "") << jobs;
            }
        }
        EXPECT_FALSE(files[0].empty());
        if (type != OutputType::Mp4) {
            EXPECT_TRUE(files[0] == files[1]);
        }
    }
}

// Ending early: the desktop's Cancel (Abort) keeps a movie playable with the frames so far and
// an animation not at all; Discard (a signal on the command line) keeps nothing. An earlier
// file of the name stays as it was whenever nothing is kept.
TEST_F(WebOutputs, CancelKeepsAMovieAndDropsAnAnimation) {
    CPictureList list;
    const Size size{32, 24};
    sources(size, 5, list);
    const std::vector<uint8_t> earlier = {'o', 'l', 'd'};
    struct Case {
        OutputType type;
        bool discard;
        bool kept;
    };
    for (const Case c :
         {Case{OutputType::Mp4, false, true}, Case{OutputType::WebM, false, true},
          Case{OutputType::Mp4, true, false}, Case{OutputType::WebP, false, false},
          Case{OutputType::Apng, false, false}, Case{OutputType::WebP, true, false}}) {
        SCOPED_TRACE(std::string(OutputTypeName(c.type)) + (c.discard ? " discarded" : " aborted"));
        const fs::path out = dir.path() / (std::string("cancel") + (c.discard ? "-d" : "-a") +
                                           OutputTypeExtension(c.type));
        testsupport::writeFile(out, earlier);
        {
            RenderEngine engine;
            engine.SetSettings(out.string(), size.width, size.height, list, 15.0f, c.type);
            ASSERT_TRUE(engine.Begin(nullptr).ok());
            for (int i = 0; i < 2; ++i) ASSERT_TRUE(engine.Step().rendered);
            c.discard ? engine.Discard() : engine.Abort();
        }
        if (c.kept) {
            const CommandResult r = runCommand(
                "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                "stream=nb_read_frames -of csv=p=0 " +
                shellQuote(out));
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.output, "2\n");
        } else {
            EXPECT_EQ(readFile(out), earlier);
        }
        // No temporary file is left beside it.
        int others = 0;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            if (entry.path().filename().string().find(".tmp") != std::string::npos) ++others;
        }
        EXPECT_EQ(others, 0);
    }
}

// Set-up failures come before the first frame: a folder that does not exist, and a size the
// encoder cannot take.
TEST_F(WebOutputs, SetUpFailuresComeBeforeTheFirstFrame) {
    CPictureList list;
    sources({8, 8}, 1, list);
    for (OutputType type :
         {OutputType::Mp4, OutputType::WebM, OutputType::WebP, OutputType::Apng}) {
        SCOPED_TRACE(OutputTypeName(type));
        RenderEngine engine;
        const fs::path out = dir.path() / "no-such-folder" / "x";
        engine.SetSettings(out.string(), 8, 8, list, 15.0f, type);
        const RenderBeginResult begun = engine.Begin(nullptr);
        EXPECT_FALSE(begun.ok());
        EXPECT_NE(begun.detail().find("no-such-folder"), std::string::npos) << begun.detail();
        EXPECT_FALSE(fs::exists(out));
    }
    auto webp = MediaWriter::Create(OutputType::WebP);
    MediaSettings tooBig;
    tooBig.type = OutputType::WebP;
    tooBig.path = (dir.path() / "big.webp").string();
    tooBig.width = 20000;
    tooBig.height = 2;
    tooBig.rate = {15, 1};
    EXPECT_EQ(webp->Open(tooBig).code(), tessaline::ErrorCode::kUnsupported);
}

// A disk that fills up: the render stops, reports it once, and leaves no partial file and no
// temporary file (the WebP's frames reach the disk as they come, so it fills up mid-render).
TEST_F(WebOutputs, FullDiskLeavesNothing) {
    CPictureList list;
    const Size size{160, 120};
    sources(size, 12, list, true);
    for (OutputType type : {OutputType::Apng, OutputType::WebP, OutputType::Mp4}) {
        SCOPED_TRACE(OutputTypeName(type));
        SmallDisk disk(dir.path() / (std::string("disk-") + OutputTypeName(type)), 64 * 1024);
        if (!disk.mounted()) GTEST_SKIP() << disk.why();
        const fs::path out = disk.path() / (std::string("full") + OutputTypeExtension(type));
        const Render run = render(list, type, out.string(), size, 15.0f, 100);
        EXPECT_TRUE(run.begin.ok());
        EXPECT_FALSE(run.finish.ok());
        EXPECT_FALSE(run.finish.message().empty());
        EXPECT_TRUE(fs::is_empty(disk.path()));
    }
}

}  // namespace
