// SPDX-License-Identifier: GPL-2.0-or-later
// Fixture pictures for the render tests, made by PIL, and PIL as the independent decoder of
// what a render wrote. Shared by the render engine tests and the command line tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace render_fixtures {

namespace fs = std::filesystem;

using testsupport::CommandResult;
using testsupport::python;
using testsupport::readFile;
using testsupport::runCommand;
using testsupport::runPython;
using testsupport::shellQuote;

using ScratchDir = testsupport::TempDir;

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

inline constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255},
    kCyan{0, 255, 255}, kMagenta{255, 0, 255}, kYellow{255, 255, 0}, kBlack{0, 0, 0};

// One decoded frame, top row first.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;
    Rgb at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

// Every frame of a picture file as PIL decodes it (composited, as a viewer shows it).
inline std::vector<Frame> decodeWithPil(const fs::path& file, const fs::path& scratch) {
    static const char* kScript = R"PY(
import sys
from PIL import Image, ImageSequence
im = Image.open(sys.argv[1])
for frame in ImageSequence.Iterator(im):
    rgb = frame.convert("RGB")
    print(rgb.size[0], rgb.size[1], rgb.tobytes().hex())
)PY";
    std::vector<Frame> frames;
    const CommandResult r = runPython(scratch, kScript, shellQuote(file));
    if (r.status != 0) return frames;
    std::istringstream lines(r.output);
    Frame f;
    std::string hex;
    while (lines >> f.width >> f.height >> hex) {
        f.pixels.clear();
        for (size_t i = 0; i + 5 < hex.size(); i += 6) {
            f.pixels.push_back({std::stoi(hex.substr(i, 2), nullptr, 16),
                                std::stoi(hex.substr(i + 2, 2), nullptr, 16),
                                std::stoi(hex.substr(i + 4, 2), nullptr, 16)});
        }
        frames.push_back(f);
    }
    return frames;
}

// The fixture folder: pictures of several formats whose output after an exact 8 x 4 nearest
// resample is known pixel for pixel.
//   quad.bmp   4x2 24-bit BMP, top row R G B W, bottom row C M Y K       (enlarged)
//   small.png  2x2 PNG, R G over B W                                       (enlarged)
//   photo.jpg  64x48 JPEG (4:4:4), quadrants R G over B W on 8x8 blocks   (shrunk)
//   anim.gif   8x8 GIF of three frames, solid R, G, B                      (shrunk in height)
//   missing.png a 2x2 PNG the tests delete after adding it
//   one.png    1x1 PNG of (10, 20, 30)
//   img1.png, img2.png, img10.png  4x4 solid (10,0,0), (20,0,0), (30,0,0)
inline bool makeFixtures(const fs::path& folder) {
    static const char* kScript = R"PY(
import sys
from PIL import Image
d = sys.argv[1]
R, G, B, W = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)
C, M, Y, K = (0, 255, 255), (255, 0, 255), (255, 255, 0), (0, 0, 0)
quad = Image.new("RGB", (4, 2)); quad.putdata([R, G, B, W, C, M, Y, K]); quad.save(d + "/quad.bmp")
small = Image.new("RGB", (2, 2)); small.putdata([R, G, B, W]); small.save(d + "/small.png")
small.save(d + "/missing.png")
photo = Image.new("RGB", (64, 48))
photo.putdata([(R if x < 32 else G) if y < 24 else (B if x < 32 else W)
               for y in range(48) for x in range(64)])
photo.save(d + "/photo.jpg", quality=95, subsampling=0)
frames = []
for colour in (R, G, B):
    f = Image.new("P", (8, 8), 0)
    pal = list(colour) + [0, 0, 0] * 255
    f.putpalette(pal)
    frames.append(f)
frames[0].save(d + "/anim.gif", save_all=True, append_images=frames[1:], duration=100, loop=0)
Image.new("RGB", (1, 1), (10, 20, 30)).save(d + "/one.png")
for n, v in ((1, 10), (2, 20), (10, 30)):
    Image.new("RGB", (4, 4), (v, 0, 0)).save(d + "/img%d.png" % n)
)PY";
    return runPython(folder, kScript, shellQuote(folder)).status == 0;
}

// The expected 8 x 4 frames (top row first) of the fixture entries in list order:
// quad.bmp, small.png, photo.jpg, anim.gif frames 0..2, then the deleted file as black.
inline std::vector<Frame> expectedFixtureFrames() {
    auto frame = [](std::initializer_list<Rgb> topRow, std::initializer_list<Rgb> bottomRow) {
        Frame f{8, 4, {}};
        for (int y = 0; y < 4; ++y) {
            for (const Rgb& c : (y < 2 ? topRow : bottomRow)) f.pixels.push_back(c);
        }
        return f;
    };
    auto solid = [](Rgb c) { return Frame{8, 4, std::vector<Rgb>(32, c)}; };
    const Rgb R = kRed, G = kGreen, B = kBlue, W = kWhite;
    return {
        frame({R, R, G, G, B, B, W, W},
              {kCyan, kCyan, kMagenta, kMagenta, kYellow, kYellow, kBlack, kBlack}),
        frame({R, R, R, R, G, G, G, G}, {B, B, B, B, W, W, W, W}),
        frame({R, R, R, R, G, G, G, G}, {B, B, B, B, W, W, W, W}),
        solid(R),
        solid(G),
        solid(B),
        solid(kBlack),
    };
}

// Compares a decoded frame with the expected one, each channel within `tolerance`.
inline void expectFrame(const Frame& got, const Frame& want, int tolerance,
                        const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    ASSERT_EQ(got.pixels.size(), want.pixels.size());
    int bad = 0;
    for (int y = 0; y < want.height; ++y) {
        for (int x = 0; x < want.width; ++x) {
            const Rgb g = got.at(x, y), w = want.at(x, y);
            if (std::abs(g.r - w.r) > tolerance || std::abs(g.g - w.g) > tolerance ||
                std::abs(g.b - w.b) > tolerance) {
                if (++bad <= 4)
                    ADD_FAILURE() << "pixel (" << x << "," << y << ") is " << g << ", expected "
                                  << w;
            }
        }
    }
    EXPECT_EQ(bad, 0) << "pixels differing";
}

}  // namespace render_fixtures
