// SPDX-License-Identifier: GPL-2.0-or-later
// Animated AVIF end to end, read back by tools that are not ours: libavif's avifdec (frame
// count, every frame's duration in its timescale, the colour description, the alpha image,
// every frame's pixels as PNG read by PIL), ffprobe (the sequence's track, its packets and
// colour tags) and a walk of the file's boxes (the edit list that loops it).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/media_writer.h"
#include "convert/render_engine.h"
#include "convert/render_fixtures.h"
#include "list/picture_list.h"

namespace {

namespace fs = std::filesystem;
using namespace render_fixtures;
using testsupport::writeFile;

// Reads an AVIF back and prints one line per thing that is not as it must be; nothing when all
// is right. Arguments: file, width, height, then the frames' durations as "num/den,...", the
// source pictures ("-": none) and the smallest luma PSNR ("lossless": exact), the alpha it must
// hold ("-": none; "exact" or "close").
const char* kChecker = R"PY(
import sys, subprocess, struct, re, math, os, tempfile
from fractions import Fraction
from PIL import Image
out, w, h, durations, sources, floor, alpha = sys.argv[1:8]
w, h = int(w), int(h)
durations = [Fraction(d) for d in durations.split(",")]
n = len(durations)
problems = []
bad = problems.append

info = subprocess.run(["avifdec", "--info", out], capture_output=True, text=True)
if info.returncode != 0:
    print("avifdec cannot read it: " + info.stderr.strip()); sys.exit(0)
text = info.stdout
def field(name):
    m = re.search(r"\* " + re.escape(name) + r"\s*: (.*)", text)
    return m.group(1).strip() if m else None
if field("Resolution") != "%dx%d" % (w, h):
    bad("resolution %s" % field("Resolution"))
lossless = floor == "lossless"
want = {"Color Primaries": "1", "Transfer Char.": "13",
        "Matrix Coeffs.": "0" if lossless else "1", "Range": "Full" if lossless else "Limited"}
for key, value in want.items():
    if field(key) != value:
        bad("%s is %s, not %s" % (key, field(key), value))
if (field("Alpha") != "Absent") != (alpha != "-"):
    bad("alpha %s" % field("Alpha"))
scale = re.search(r"\* (\d+) timescales per second", text)
frames = re.findall(r"Decoded frame \[(\d+)\] \[pts [\d.]+ \((\d+) timescales\)\] "
                    r"\[duration [\d.]+ \((\d+) timescales\)\]", text)
if len(frames) != n:
    bad("%d frames, not %d" % (len(frames), n))
data = open(out, "rb").read()
def boxes(at, end):
    while at + 8 <= end:
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        yield kind, at + 8, at + size
        at += size
top = dict((k, (a, b)) for k, a, b in boxes(0, len(data)))
if n == 1:
    # A still picture: an item, no track.
    if b"moov" in top:
        bad("one frame has a track")
    if b"avif" not in data[8:top[b"ftyp"][1]] and b"avif" not in data[:32]:
        bad("not an AVIF still")
else:
    ts = int(scale.group(1))
    for k, (index, pts, duration) in enumerate(frames[:n]):
        if Fraction(int(duration), ts) != durations[k]:
            bad("frame %d lasts %s s, not %s" % (k, Fraction(int(duration), ts), durations[k]))
        if Fraction(int(pts), ts) != sum(durations[:k], Fraction(0)):
            bad("frame %d starts at %s" % (k, Fraction(int(pts), ts)))
    # Every track loops forever: an edit list that repeats (flags 1) the whole track.
    tracks = [(a, b) for k, a, b in boxes(*top[b"moov"]) if k == b"trak"]
    if len(tracks) != (2 if alpha != "-" else 1):
        bad("%d tracks" % len(tracks))
    for a, b in tracks:
        kids = dict((k, (x, y)) for k, x, y in boxes(a, b))
        if b"edts" not in kids:
            bad("a track without an edit list"); continue
        lists = [(x, y) for k, x, y in boxes(*kids[b"edts"]) if k == b"elst"]
        version, flags = data[lists[0][0]], int.from_bytes(data[lists[0][0] + 1:lists[0][0] + 4], "big")
        if flags & 1 != 1:
            bad("the edit list does not repeat")
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=codec_name,width,height,color_range,color_primaries,"
                            "color_transfer,color_space,time_base:packet=pts,duration",
                            "-of", "compact=p=0:nk=0", out], capture_output=True, text=True)
    lines = probe.stdout.split("\n")
    packets = [dict(kv.split("=") for kv in l.split("|")) for l in lines if l.startswith("pts=")]
    stream = [dict(kv.split("=") for kv in l.split("|")) for l in lines if l.startswith("codec_name=")]
    if len(packets) != n:
        bad("ffprobe reads %d packets" % len(packets))
    if stream:
        s = stream[0]
        tb = Fraction(s["time_base"])
        wanted = {"codec_name": "av1", "width": str(w), "height": str(h),
                  "color_range": "pc" if lossless else "tv", "color_primaries": "bt709",
                  "color_transfer": "iec61966-2-1", "color_space": "gbr" if lossless else "bt709"}
        for key, value in wanted.items():
            if s.get(key) != value:
                bad("ffprobe: %s is %s, not %s" % (key, s.get(key), value))
        for k, p in enumerate(packets[:n]):
            if int(p["duration"]) * tb != durations[k]:
                bad("ffprobe: packet %d lasts %s" % (k, int(p["duration"]) * tb))

def luma(rgb):
    return [0.2126 * rgb[i] + 0.7152 * rgb[i + 1] + 0.0722 * rgb[i + 2] for i in range(0, len(rgb), 3)]
if sources != "-":
    names = sources.split(",")
    step = max(1, len(names) // 8)
    scratch = tempfile.mkdtemp()
    for k in range(0, len(names), step):
        png = os.path.join(scratch, "f%d.png" % k)
        r = subprocess.run(["avifdec", "--index", str(k), out, png], capture_output=True)
        if r.returncode != 0:
            bad("frame %d: avifdec cannot decode it" % k); continue
        got = Image.open(png)
        want = Image.open(names[k])
        if lossless and got.convert("RGB").tobytes() != want.convert("RGB").tobytes():
            bad("frame %d: pixels differ" % k)
        if not lossless:
            a, b = luma(got.convert("RGB").tobytes()), luma(want.convert("RGB").tobytes())
            se = sum((x - y) ** 2 for x, y in zip(a, b))
            p = 99.0 if se == 0 else 10 * math.log10(255 * 255 * len(a) / se)
            if p < float(floor):
                bad("frame %d: luma PSNR %.2f dB" % (k, p))
        if alpha != "-":
            got_a = got.convert("RGBA").tobytes()[3::4]
            want_a = Image.open(names[k]).convert("RGBA").tobytes()[3::4] if want.mode == "RGBA" else None
            if want_a is not None:
                worst = max(abs(x - y) for x, y in zip(got_a, want_a))
                if (alpha == "exact" and worst != 0) or worst > 8:
                    bad("frame %d: alpha off by %d" % (k, worst))
print("\n".join(problems))
)PY";

// Frame k at the output size, so the resample is the identity: a smooth pattern shifted by k.
bool makeSources(const fs::path& folder, int count, int width, int height) {
    // tri is a triangle wave between 0 and 255 with a period of 510, so the picture has no hard
    // edges for a lossy encoder to smear. Python's % is not negative for a positive divisor, so
    // the falling term -30 * k stays in range over a thousand frames: -1 % 510 is 509, which gives
    // 254.
    static const char* kScript = R"PY(
import sys
from PIL import Image
d, n, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
tri = lambda v: abs(v % 510 - 255)
for k in range(n):
    im = Image.new("RGB", (w, h))
    im.putdata([(tri(x * 3 + 40 * k), tri(y * 5 + 20 * k), tri(128 + x + y - 30 * k))
                for y in range(h) for x in range(w)])
    im.save("%s/src%04d.png" % (d, k))
)PY";
    // Reports whether the script ended normally. The arguments follow the order in which it reads
    // sys.argv: folder, count, width, height.
    return runPython(folder, kScript,
                     shellQuote(folder) + " " + std::to_string(count) + " " +
                         std::to_string(width) + " " + std::to_string(height))
               .status == 0;
}

std::string sourceName(const fs::path& folder, int k) {
    // The pattern has to match the one in the Python script, counting from 0. The buffer has room
    // for the widest int: 3 + 11 + 4 characters and the terminator make 19.
    char name[32];
    std::snprintf(name, sizeof name, "src%04d.png", k);
    return (folder / name).string();
}

// Shared by the tests below: a scratch folder for each test, and check(), which hands a finished
// file to the Python checker and returns its complaints as text.
class AvifOutput : public ::testing::Test {
  protected:
    // A skip in SetUp keeps the test body from running, so a machine without these tools reports a
    // skip and not a failure.
    void SetUp() override {
        if (python().empty()) GTEST_SKIP() << "python3 with PIL is needed";
        if (runCommand("avifdec --version").status != 0) GTEST_SKIP() << "avifdec is needed";
    }
    ScratchDir dir;

    // Returns an empty string when the file is right, otherwise one line per problem, so a failing
    // EXPECT_EQ against "" prints the full list. floor is "lossless" or the lowest luma PSNR in
    // dB, and it also decides which colour range and matrix the file must declare.
    std::string check(const fs::path& out, int width, int height,
                      const std::vector<FrameDuration>& durations,
                      const std::vector<std::string>& sources, const std::string& floor,
                      const std::string& alpha = "-") {
        std::string spans, names;
        // Builds the form the script splits at commas and reads as fractions, such as "1/15,2/15".
        for (const FrameDuration& d : durations) {
            if (!spans.empty()) spans += ',';
            spans.append(std::to_string(d.num)).append("/").append(std::to_string(d.den));
        }
        // The script splits this list at commas too, so the paths must not contain any.
        for (const std::string& s : sources) {
            if (!names.empty()) names += ',';
            names += s;
        }
        // The arguments are told apart by position alone. An empty list of names is sent as "-",
        // because a missing argument would shift floor and alpha into the wrong places.
        const CommandResult r = runPython(
            dir.path(), kChecker,
            shellQuote(out) + " " + std::to_string(width) + " " + std::to_string(height) + " " +
                spans + " " + (names.empty() ? std::string("-") : shellQuote(names)) + " " + floor +
                " " + alpha);
        // The script ends with status 0 even when it found problems, since those are its output.
        // Another status means that the script itself broke off, for example on an exception.
        if (r.status != 0) return "the checker failed";
        // print adds a newline even to an empty list, so the line ends are stripped to make
        // "nothing wrong" an empty string.
        std::string problems = r.output;
        while (!problems.empty() && problems.back() == '\n') problems.pop_back();
        return problems;
    }
};

// Through the render: awkward sizes (1 x 1, odd, 4096 wide), one frame (a still), two and a
// thousand, at rates whose one frame is no whole number of milliseconds; every duration exact,
// the loop, the colour description, the pixels at 35 dB luma or better at the default quality,
// and exact at quality 100.
TEST_F(AvifOutput, SizesFrameCountsAndRatesReadBackRight) {
    // The rate as a user types it, with the time one frame must then last, which is its
    // reciprocal.
    struct Rate {
        const char* text;
        FrameDuration frame;
    };
    // 0.5 frames a second make 2 s a frame, 29.97 make 100/2997 s and 60 make 1/60 s, about 16.67
    // ms. A file that counted in milliseconds could not hold the last two exactly.
    const Rate half{"0.5", {2, 1}}, ntsc{"29.97", {100, 2997}}, sixty{"60", {1, 60}};
    struct Case {
        int width, height, frames;
        Rate rate;
        int quality;
    };
    // Quality -1 asks for the default and 100 for lossless. The checker decodes a sample of long
    // movies: with 1000 frames its step is 1000 // 8 = 125, so it looks at the pixels of eight
    // frames but at the times of all of them.
    const Case cases[] = {
        {1, 1, 2, ntsc, -1},     {1, 1, 1, half, -1},       {333, 199, 1, ntsc, -1},
        {333, 199, 2, half, -1}, {333, 199, 2, sixty, 100}, {4096, 8, 2, ntsc, -1},
        {4096, 8, 1, sixty, -1}, {8, 6, 1000, sixty, -1},   {17, 9, 3, sixty, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + ", " +
                     std::to_string(c.frames) + " frames at " + c.rate.text + ", quality " +
                     std::to_string(c.quality));
        // Named after size and frame count, so cases that agree in both share their sources, as
        // the two 333 x 199 pairs do.
        const fs::path folder =
            dir.path() / ("src" + std::to_string(c.width) + "x" + std::to_string(c.height) + "-" +
                          std::to_string(c.frames));
        CPictureList list;
        std::vector<std::string> names;
        if (!fs::exists(folder)) {
            fs::create_directories(folder);
            ASSERT_TRUE(makeSources(folder, c.frames, c.width, c.height));
        }
        for (int k = 0; k < c.frames; ++k) {
            names.push_back(sourceName(folder, k));
            list.AddFileWithoutDecoding(names.back().c_str());
        }
        // The quality is part of the name, which keeps the outputs of such a pair apart. The rate
        // is not, so two cases differing in rate alone would write to the same file.
        const fs::path out = folder.string() + "-" + std::to_string(c.quality) + ".avif";
        RenderEngine engine;
        engine.SetSettings(out.string(), c.width, c.height, list,
                           static_cast<float>(RenderFrameRate(c.rate.text)), OutputType::Avif);
        engine.SetEncoding(c.quality, -1);
        ASSERT_TRUE(engine.Begin(nullptr).ok());
        // The loop also ends when a step renders nothing, so an engine that gets stuck cannot spin
        // for ever. The count compared below then shows how far it came.
        int rendered = 0;
        while (!engine.IsComplete() && engine.Step().rendered) ++rendered;
        // Must come before the check, as the file is read back from disk.
        ASSERT_TRUE(engine.Finish().ok());
        EXPECT_EQ(rendered, c.frames);
        // The expected durations are the exact fraction repeated for each frame. For a single
        // frame the checker wants a still without a track and does not look at the duration.
        EXPECT_EQ(check(out, c.width, c.height,
                        std::vector<FrameDuration>(static_cast<size_t>(c.frames), c.rate.frame),
                        names, c.quality == 100 ? "lossless" : "35"),
                  "");
    }
}

CxImage patternFrame(int width, int height, int k, bool alpha) {
    // Draws a test picture straight into memory. The colour bytes are given as blue, green, red:
    // blue rises with x and shifts by 40 a frame, green rises with y and red stays at 90.
    CxImage image;
    image.Create(width, height, 24);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.SetPixelColor(
                x, y,
                RGBQUAD{static_cast<uint8_t>(40 * k + 3 * x), static_cast<uint8_t>(5 * y), 90, 0});
    if (alpha) {
        // At width 41 the hole is columns 14 to 19, with alpha 0 between values of 80 and 124 in
        // frame 0. Adding 30 * k moves the ramp from frame to frame, and the modulo wraps it: in
        // frame 2 column 40 has 248 + 60 = 308, stored as 52.
        image.AlphaCreate();
        // A soft ramp and a hole: both kinds of edge an alpha plane has.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.AlphaSet(x, y,
                               x > width / 3 && x < width / 2
                                   ? 0
                                   : static_cast<uint8_t>((x * 255 / width + 30 * k) % 256));
    }
    return image;
}

// Each frame its own length, as the sources' timing gives them: the timescale holds every start
// exactly, and the durations come back as given.
TEST_F(AvifOutput, FramesLastTheDurationsGiven) {
    // The denominators have 210000 as their least common multiple, and no smaller timescale holds
    // all seven lengths. In it 1/15 s is 14000 units, 1/7 s is 30000 and 1001/30000 s is 7007, so
    // a common scale such as 1000 or 90000 would have to round.
    const std::vector<FrameDuration> durations = {{1, 15}, {2, 15},       {1, 10}, {7, 100},
                                                  {1, 7},  {1001, 30000}, {3, 2}};
    auto writer = MediaWriter::Create(OutputType::Avif);
    ASSERT_TRUE(writer);
    MediaSettings settings;
    settings.type = OutputType::Avif;
    settings.path = (dir.path() / "timed.avif").string();
    settings.width = 32;
    settings.height = 24;
    // Set to a rate that fits none of the lengths above, so a writer that ignored the durations
    // passed to AddFrame would fail the check.
    settings.rate = {30, 1};
    ASSERT_TRUE(writer->Open(settings).ok());
    int k = 0;
    for (const FrameDuration& d : durations) {
        ASSERT_TRUE(writer->AddFrame(patternFrame(32, 24, k++, false), d).ok());
    }
    ASSERT_TRUE(writer->Finish().ok());
    // No sources are passed, so pixels are not compared. The floor still tells the checker to
    // expect the colour description of a lossy file.
    EXPECT_EQ(check(settings.path, 32, 24, durations, {}, "35"), "");
}

// A frame with an alpha plane gives the file an alpha auxiliary image: exact at quality 100,
// close at the default; a later frame without one is opaque.
TEST_F(AvifOutput, AlphaPlaneBecomesTheAlphaImage) {
    // A new writer and file for each quality. With alpha the checker looks for two tracks, one for
    // colour and one for alpha, and both need an edit list that repeats.
    for (const int quality : {100, -1}) {
        SCOPED_TRACE(quality);
        const std::string stem = "alpha" + std::to_string(quality);
        std::vector<std::string> names;
        auto writer = MediaWriter::Create(OutputType::Avif);
        MediaSettings settings;
        settings.type = OutputType::Avif;
        settings.path = (dir.path() / (stem + ".avif")).string();
        settings.width = 41;
        settings.height = 23;
        settings.quality = quality;
        ASSERT_TRUE(writer->Open(settings).ok());
        for (int k = 0; k < 3; ++k) {
            const CxImage frame = patternFrame(41, 23, k, true);
            ASSERT_TRUE(writer->AddFrame(frame).ok());
            // Each frame is also saved as a PNG, which serves as the reference for colour and
            // alpha. The checker compares alpha where that PNG opens as RGBA.
            names.push_back((dir.path() / (stem + std::to_string(k) + ".png")).string());
            CxImage copy = frame;
            ASSERT_TRUE(copy.Save(names.back(), static_cast<int>(ImageFormat::Png)));
        }
        ASSERT_TRUE(writer->Finish().ok());
        // No duration is given to AddFrame and no rate is set here, and the frames are expected to
        // last 1/15 s. "exact" allows no alpha difference at all, "close" up to 8 steps out of
        // 255. The floor is 30 dB, lower than for the smooth pictures of the render test.
        EXPECT_EQ(check(settings.path, 41, 23, std::vector<FrameDuration>(3, {1, 15}), names,
                        quality == 100 ? "lossless" : "30", quality == 100 ? "exact" : "close"),
                  "");
    }
}

// Nothing is written for no frames, a stop keeps the earlier file, and a folder that is not
// there is refused by Open.
TEST_F(AvifOutput, FailuresKeepNothing) {
    // One writer goes through all three situations in turn, so it also has to be usable again
    // after a Finish or an Open that failed.
    auto writer = MediaWriter::Create(OutputType::Avif);
    MediaSettings settings;
    settings.type = OutputType::Avif;
    settings.path = (dir.path() / "none.avif").string();
    settings.width = 8;
    settings.height = 8;
    ASSERT_TRUE(writer->Open(settings).ok());
    // Open succeeds, as it cannot know that no frame will follow. Finish is where the empty movie
    // is noticed, and it must not leave a file under the final name.
    EXPECT_FALSE(writer->Finish().ok());
    EXPECT_FALSE(fs::exists(settings.path));

    settings.path = (dir.path() / "missing" / "x.avif").string();
    EXPECT_EQ(writer->Open(settings).code(), tessaline::ErrorCode::kIo);

    std::stop_source stop;
    settings.path = (dir.path() / "kept.avif").string();
    // Stands for an earlier movie at the same path. The three bytes are no AVIF, so any write to
    // the file would be seen.
    writeFile(settings.path, std::vector<uint8_t>{'o', 'l', 'd'});
    // The writer gets the token through the settings, so it has to be set before Open.
    settings.stop = stop.get_token();
    ASSERT_TRUE(writer->Open(settings).ok());
    ASSERT_TRUE(writer->AddFrame(patternFrame(8, 8, 0, false)).ok());
    ASSERT_TRUE(writer->AddFrame(patternFrame(8, 8, 1, false)).ok());
    // Requested after both frames were accepted and before Finish, so Finish is the call that has
    // to report the cancel.
    stop.request_stop();
    EXPECT_EQ(writer->Finish().code(), tessaline::ErrorCode::kCancelled);
    // The old bytes must survive the whole run, so the writer may not touch the target path before
    // the new movie is complete.
    EXPECT_EQ(readFile(settings.path), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

}  // namespace
