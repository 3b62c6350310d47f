// SPDX-License-Identifier: GPL-2.0-or-later
// Transparency through tessaline-convert: pictures with alpha edges and a moving sprite into
// the outputs that hold alpha (WebP, APNG, PNG pictures, the best-colours GIF), read back by
// PIL and webpinfo; the outputs that cannot hold it against a blend of the sources made here.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/command.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::python;
using testsupport::runCommand;
using testsupport::runPython;
using testsupport::shellQuote;

const std::string kBinary = std::string(TESSALINE_BINARY_DIR) + "/app/tessaline-convert";

// Five 64 x 48 RGBA pictures, src00.png ...: a bar whose alpha runs from 0 to 255 along the
// bottom, a disc with a soft edge that moves right and then goes, and a square that only
// changes its colour; magenta under every transparent pixel, so that an output showing the
// colours under the transparency shows it. With "opaque" the first picture is RGB and has no
// transparency at all.
const char* kSources = R"PY(
import sys, math
from PIL import Image
d, opaque = sys.argv[1], sys.argv[2] == "1"
W, H = 64, 48
discs = [(12, 16), (22, 16), (22, 16), None, None]
squares = [(200, 40, 40), (200, 40, 40), (40, 40, 200), (40, 40, 200), (40, 200, 40)]
for k in range(5):
    px = []
    for y in range(H):
        for x in range(W):
            c, a = (255, 0, 255), 0
            if y >= H - 6:
                c, a = (20, 220, 250), x * 255 // (W - 1)
            elif 44 <= x < 56 and 6 <= y < 18:
                c, a = squares[k], 255
            elif discs[k]:
                cx, cy = discs[k]
                edge = 8.5 - math.hypot(x - cx, y - cy)
                if edge > 0:
                    c, a = (30 + 3 * x, 160, 90), min(255, int(edge * 128))
            px.append(c + (a,))
    im = Image.new("RGBA", (W, H))
    im.putdata(px)
    if opaque and k == 0:
        im = im.convert("RGB")
    im.save("%s/src%02d.png" % (d, k))
)PY";

// Reads an output back with PIL and prints one line per thing that is not as it must be.
// Arguments: output, kind (exact: RGBA equal; gif: transparent exactly where alpha < 128;
// blend: RGB against the sources blended onto R G B), source folder, frame count, then for
// "blend" the colour and the least PSNR.
const char* kChecker = R"PY(
import sys, math
from PIL import Image, ImageSequence
out, kind, src, n = sys.argv[1:5]
n = int(n)
sources = [Image.open("%s/src%02d.png" % (src, k)).convert("RGBA") for k in range(n)]
problems = []
def bad(text):
    problems.append(text)
if kind == "blend":
    bg = tuple(int(v) for v in sys.argv[5:8])
    least = float(sys.argv[8])
    frames = [Image.open(f).convert("RGB") for f in out.split(",")]
else:
    im = Image.open(out)
    frames = [f.convert("RGBA") for f in ImageSequence.Iterator(im)]
if len(frames) != n:
    bad("%d frames, not %d" % (len(frames), n))
for k, (got, want) in enumerate(zip(frames, sources)):
    g, w = list(got.getdata()), list(want.getdata())
    if kind == "exact":
        if g != w:
            bad("frame %d: %d pixels differ" % (k, sum(1 for p, q in zip(g, w) if p != q)))
    elif kind == "gif":
        wrong = sum(1 for p, q in zip(g, w) if (p[3] == 0) != (q[3] < 128))
        if wrong:
            bad("frame %d: %d pixels transparent where they should not be, or not" % (k, wrong))
        far = max([max(abs(a - b) for a, b in zip(p[:3], q[:3]))
                   for p, q in zip(g, w) if q[3] >= 128 and p[3] == 255] or [0])
        if far > 48:
            bad("frame %d: a shown pixel %d levels off" % (k, far))
    else:
        se = 0
        for p, q in zip(g, w):
            a = q[3]
            for c in range(3):
                blend = (q[c] * a + bg[c] * (255 - a) + 127) // 255
                se += (p[c] - blend) ** 2
        psnr = 99.0 if se == 0 else 10 * math.log10(255 * 255 * 3 * len(g) / se)
        if psnr < least:
            bad("frame %d: %.1f dB from the blend" % (k, psnr))
print("\n".join(problems))
)PY";

class Transparency : public ::testing::Test {
  protected:
    void SetUp() override {
        if (python().empty()) GTEST_SKIP() << "python3 with PIL is needed";
        for (const char* folder : {"src", "src-opaque"}) {
            fs::create_directories(dir.path() / folder);
            ASSERT_EQ(runPython(dir.path(), kSources,
                                shellQuote(dir.path() / folder) + " " +
                                    (std::string(folder) == "src" ? "0" : "1"))
                          .status,
                      0);
        }
    }

    // Runs the converter on the five pictures of `sources`; its exit status.
    int convert(const std::string& arguments, const std::string& sources = "src") {
        const std::string in = (dir.path() / sources).string();
        return runCommand(shellQuote(kBinary) + " -q -r 10 " + arguments + " " + shellQuote(in) +
                          " </dev/null")
            .status;
    }

    std::string check(const fs::path& out, const std::string& kind, const std::string& extra = "",
                      const std::string& sources = "src") {
        const testsupport::CommandResult r = runPython(
            dir.path(), kChecker,
            shellQuote(out) + " " + kind + " " + shellQuote(dir.path() / sources) + " 5 " + extra);
        if (r.status != 0) return "the checker failed";
        std::string problems = r.output;
        while (!problems.empty() && problems.back() == '\n') problems.pop_back();
        return problems;
    }

    testsupport::TempDir dir;
};

// The lossless types hold every pixel as it was, its alpha and the colour under it.
TEST_F(Transparency, LosslessTypesKeepEveryPixel) {
    const fs::path webp = dir.path() / "out.webp", apng = dir.path() / "out.png";
    ASSERT_EQ(convert("-t webp --quality 100 -o " + shellQuote(webp)), 0);
    EXPECT_EQ(check(webp, "exact"), "");
    ASSERT_EQ(convert("-t apng -o " + shellQuote(apng)), 0);
    EXPECT_EQ(check(apng, "exact"), "");
    const fs::path folder = dir.path() / "pictures";
    ASSERT_EQ(convert("-t png -o " + shellQuote(folder)), 0);
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        // Each picture alone: its source is the sequence's frame k.
        const fs::path picture = folder / ("render00" + std::to_string(k) + ".png");
        const std::string single = "f" + std::to_string(k);
        fs::create_directories(dir.path() / single);
        fs::copy_file(dir.path() / "src" / ("src0" + std::to_string(k) + ".png"),
                      dir.path() / single / "src00.png");
        const testsupport::CommandResult r =
            runPython(dir.path(), kChecker,
                      shellQuote(picture) + " exact " + shellQuote(dir.path() / single) + " 1");
        EXPECT_EQ(r.output, "\n");
    }
    // The WebP says it holds alpha, and each frame holds it too.
    const testsupport::CommandResult info = runCommand("webpinfo " + shellQuote(webp));
    if (info.status == 0) {
        EXPECT_NE(info.output.find("Alpha: 1"), std::string::npos) << info.output;
    }
}

// A lossy WebP keeps its alpha exactly (libwebp codes it losslessly) and its colours close.
TEST_F(Transparency, LossyWebPKeepsItsAlpha) {
    const fs::path webp = dir.path() / "lossy.webp";
    ASSERT_EQ(convert("-t webp -o " + shellQuote(webp)), 0);
    const char* alphaOnly = R"PY(
import sys
from PIL import Image, ImageSequence
im = Image.open(sys.argv[1])
for k, f in enumerate(ImageSequence.Iterator(im)):
    got = f.convert("RGBA").getchannel("A").tobytes()
    want = Image.open("%s/src%02d.png" % (sys.argv[2], k)).convert("RGBA").getchannel("A").tobytes()
    if got != want:
        print("frame %d: alpha differs" % k)
)PY";
    const testsupport::CommandResult r =
        runPython(dir.path(), alphaOnly, shellQuote(webp) + " " + shellQuote(dir.path() / "src"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "");
    const testsupport::CommandResult info = runCommand("webpinfo " + shellQuote(webp));
    if (info.status == 0) {
        EXPECT_NE(info.output.find("Chunk ALPH"), std::string::npos) << info.output;
    }
}

// An animation that starts opaque and turns transparent later is RGBA throughout, its opaque
// frame unchanged; each PNG picture is RGBA only where its frame has transparency.
TEST_F(Transparency, OpaqueFramesAmongTransparentOnes) {
    const fs::path apng = dir.path() / "mixed.png";
    ASSERT_EQ(convert("-t apng -o " + shellQuote(apng), "src-opaque"), 0);
    EXPECT_EQ(check(apng, "exact", "", "src-opaque"), "");
    const fs::path folder = dir.path() / "mixed";
    ASSERT_EQ(convert("-t png -o " + shellQuote(folder), "src-opaque"), 0);
    const testsupport::CommandResult modes = runPython(
        dir.path(),
        "import sys\nfrom PIL import Image\nprint(' '.join(Image.open('%s/render%03d.png' % "
        "(sys.argv[1], k)).mode for k in range(5)))\n",
        shellQuote(folder));
    EXPECT_EQ(modes.output, "RGB RGBA RGBA RGBA RGBA\n");
}

// The best-colours GIF: transparent exactly where alpha is below half, in every frame, while
// the disc moves off what it covered, the square changes alone and the disc then goes.
TEST_F(Transparency, BestColoursGifHidesWhatIsBelowHalf) {
    const fs::path gif = dir.path() / "out.gif";
    ASSERT_EQ(convert("-t gif --colors best -o " + shellQuote(gif)), 0);
    EXPECT_EQ(check(gif, "gif"), "");
    // With a loss too.
    const fs::path lossy = dir.path() / "lossy.gif";
    ASSERT_EQ(convert("-t gif --colors best --lossy 60 -o " + shellQuote(lossy)), 0);
    EXPECT_EQ(check(lossy, "gif"), "");
}

// With a background the first seven types blend onto it (a TGA exactly, a JPEG within its
// loss); without one a TGA picture keeps its alpha as it always did. The types that hold alpha
// keep it, background or not.
TEST_F(Transparency, BackgroundIsWhatTheOthersBlendOnto) {
    const auto pictures = [&](const fs::path& folder, const char* extension) {
        std::string list;
        for (int k = 0; k < 5; ++k)
            list += (folder / ("render00" + std::to_string(k) + extension)).string() +
                    (k < 4 ? "," : "");
        return list;
    };
    const fs::path tga = dir.path() / "tga", jpg = dir.path() / "jpg";
    ASSERT_EQ(convert("-t tga --background '#3080c0' -o " + shellQuote(tga)), 0);
    EXPECT_EQ(check(pictures(tga, ".tga"), "blend", "48 128 192 99"), "");
    ASSERT_EQ(convert("-t jpg --background white -o " + shellQuote(jpg)), 0);
    EXPECT_EQ(check(pictures(jpg, ".jpg"), "blend", "255 255 255 30"), "");
    const fs::path kept = dir.path() / "kept";
    ASSERT_EQ(convert("-t tga -o " + shellQuote(kept)), 0);
    const testsupport::CommandResult modes =
        runPython(dir.path(),
                  "import sys\nfrom PIL import Image\nprint(Image.open(sys.argv[1] + "
                  "'/render003.tga').mode)\n",
                  shellQuote(kept));
    EXPECT_EQ(modes.output, "RGBA\n");
    const fs::path webp = dir.path() / "white.webp";
    ASSERT_EQ(convert("-t webp --quality 100 --background white -o " + shellQuote(webp)), 0);
    EXPECT_EQ(check(webp, "exact"), "");
}

// MP4 blends onto black unless told otherwise: the colours under the transparency never show.
TEST_F(Transparency, MovieBlendsOntoBlack) {
    const fs::path mp4 = dir.path() / "out.mp4";
    ASSERT_EQ(convert("-t mp4 -o " + shellQuote(mp4)), 0);
    ASSERT_EQ(testsupport::runQuietly("ffmpeg -v error -i " + shellQuote(mp4) + " -y " +
                                      shellQuote(dir.path() / "mp4-%d.png")),
              0);
    std::string frames;
    for (int k = 1; k <= 5; ++k)
        frames +=
            (dir.path() / ("mp4-" + std::to_string(k) + ".png")).string() + (k < 5 ? "," : "");
    EXPECT_EQ(check(frames, "blend", "0 0 0 34"), "");
}

}  // namespace
