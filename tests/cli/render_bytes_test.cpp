// SPDX-License-Identifier: GPL-2.0-or-later
// Every output type, every AVI compression and both GIF colour modes, rendered from one small
// fixed list through the whole program, must keep their exact bytes: the SHA-256 of each is
// held in a table. A change in any writer, in the frame preparation, in the timing or in the
// order of the frames changes a hash and fails here. When a change of bytes is meant, run with
// TESSALINE_PRINT_HASHES=1 to print the new table, and say why in the commit.
//
// Each case runs in a process of its own (x264 codes a second encoder opened in one process
// differently) with one worker and with three: the output is the same for every count. It
// runs on one processor, as the encoders' own threads follow the processors allowed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::runCommand;
using testsupport::shellQuote;

const std::string kBinary = std::string(TESSALINE_BINARY_DIR) + "/app/tessaline-convert";

// A 24-bit BMP of `width` x `height` whose pixels follow from (x, y, seed) alone: a gradient
// with a square that moves with the seed, so that frames differ in part and stay the same
// elsewhere (the best-colours GIF keeps what did not change).
std::vector<uint8_t> patternBmp(int width, int height, int seed) {
    const int stride = (width * 3 + 3) & ~3;
    const uint32_t imageSize = static_cast<uint32_t>(stride * height);
    std::vector<uint8_t> out(54 + imageSize, 0);
    auto put32 = [&out](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = uint8_t(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, 54 + imageSize);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    out[26] = 1;
    out[28] = 24;
    put32(34, imageSize);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = out.data() + 54 + static_cast<size_t>((height - 1 - y) * stride);
        for (int x = 0; x < width; ++x) {
            uint8_t r = uint8_t(x * 255 / (width - 1));
            uint8_t g = uint8_t(y * 255 / (height - 1));
            uint8_t b = uint8_t((x * 7 + y * 3 + seed * 40) & 0xff);
            const int sx = 4 + seed * 6, sy = 6 + seed * 3;
            if (x >= sx && x < sx + 14 && y >= sy && y < sy + 12) {
                r = uint8_t(255 - seed * 30);
                g = 40;
                b = uint8_t(60 + seed * 25);
            }
            row[x * 3 + 0] = b;
            row[x * 3 + 1] = g;
            row[x * 3 + 2] = r;
        }
    }
    return out;
}

struct Case {
    const char* name;
    const char* arguments;  // after the inputs: type, codec, colours
    const char* output;     // the output's name in the scratch folder
    const char* sha256;     // of the file, or of a folder's "sha256sum *" listing
};

// Recorded from the program before its render was split into one sink per type.
const Case kCases[] = {
    {"avi_uncompressed", "-t avi -c uncompressed", "out.avi",
     "21bf1a929ddd41f077034e0bbc942d6b9308f6c782d195446cbc6945520ee58e"},
    {"avi_mjpeg", "-t avi -c mjpeg", "out.avi",
     "035e57b419642b96663dfd096d64bcf5be376d99a741d46712a4a27dbdbed0bf"},
    {"avi_ffv1", "-t avi -c ffv1", "out.avi",
     "2c85232716770de56cbdfe7c94044a4bd780e32fbea56abb049b2c242e07c1bb"},
    {"avi_huffyuv", "-t avi -c huffyuv", "out.avi",
     "946acab1e16ea34b4e194dd5afa0972369384cf37472ce2fb0cc0b8885f2bea3"},
    {"avi_mpeg4", "-t avi -c mpeg4", "out.avi",
     "4d2e214c1ce5f32976e9d306d5f7d9f0f837865c5c2bad68af098e3241545181"},
    {"avi_h264", "-t avi -c h264", "out.avi",
     "806670025dc5f12b2d16b54acfb6cb505eb64d7463599a7a4c6bb43c36fb348d"},
    {"gif_standard", "-t gif", "out.gif",
     "25d93e867965944030df9885c3368d9a5ea97317e5d9c180d1ce18e70d13fca8"},
    {"gif_best", "-t gif --colors best", "out.gif",
     "ad0c29a65a4b33de42e1d6c7f1f4dc58c0d4f35e44d711e4fe9da2c9178adcd7"},
    {"swf", "-t swf", "out.swf",
     "964ce5515404df87578c26c7915c262b1c230fb05853beecdd284bac10f4f450"},
    {"jpg", "-t jpg", "seq", "60841d1095c4e265479f689ff89e46e24ca06f5ad7553c18f1d1748fc16530e5"},
    {"tga", "-t tga", "seq", "fa4ecf4146765a2c0deea7ba912cc824e3241c519b0ef7fb70b65f0a54ab6fe7"},
    {"bmp", "-t bmp", "seq", "6b0b857c1b436894c686fa7a0d50ca7ed643c73b981d213eb6b80f20d42cbd55"},
    {"ico", "-t ico", "seq", "7929b25416dc0755899347319d74b05264bc8d409f23fedad2cb8d6345cd0c3d"},
    {"mp4", "-t mp4", "out.mp4",
     "c42c52c0b5972affae8f2f5292976e6e3a989d68a2999f4cb9863fd562414120"},
    {"webm", "-t webm", "out.webm",
     "d17c2f620063a8b7f7af898a7039e033d15b2896a1f43a41eda489afbdfcc69c"},
    {"webp", "-t webp", "out.webp",
     "16b04a6bbdc2b9b93d16f65cf7240527a15bc45894ae36d610a38af212f379a1"},
    {"webp_lossless", "-t webp --quality 100", "out.webp",
     "e70f8d503072d3be3a1c3fb9a4ce5e6419fcc113f01fb23cd54f0eb73a3ff498"},
    {"apng", "-t apng", "out.png",
     "71cc26b0f62821dbde62ebd4422e03b2783c59844b4f3e90cdd3dad39d2bbca0"},
    {"png", "-t png", "seq", "346c2fb8c4996db20f5bff314112177c02a7c38f9660913ab0cab9a89aa36eb9"},
    // The web's types resize smoothly unless told; with sharp pixels they keep the bytes
    // recorded before the smooth resize came.
    {"mp4_nearest", "-t mp4 --scale nearest", "out.mp4",
     "a3e0564942bbb7f63d233f93e55ae417195c8f1dd32a14a24be3a9031e5b285f"},
    {"webm_nearest", "-t webm --scale nearest", "out.webm",
     "01be4364c85886c9084a56bea5327641227660614b512e0ffb382f84b0201bbe"},
    {"webp_nearest", "-t webp --scale nearest", "out.webp",
     "5f4ef1c70dfff8c19f4a07a72038a092d30b3378f2f7765b40fcef7d332c207d"},
    {"webp_lossless_nearest", "-t webp --quality 100 --scale nearest", "out.webp",
     "c5c0645e5a56f1874465dc61a1291d8887b8b497eb7b2c2e3735e622ea42636b"},
    {"apng_nearest", "-t apng --scale nearest", "out.png",
     "11d4136c190d7fda7fcc6798e152c9bb288c58cff7b8089ad4936a52e2c927f8"},
    {"png_nearest", "-t png --scale nearest", "seq",
     "c340ea5170661fde964147012d67704c8115c6d250e16a8d47806b6f8adca76f"},
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class RenderBytes : public ::testing::TestWithParam<Case> {
  protected:
    static void SetUpTestSuite() {
        s_inputs = new testsupport::TempDir;
        const fs::path& dir = s_inputs->path();
        for (int i = 0; i < 5; ++i) {
            testsupport::writeFile(dir / (std::string("p") + std::to_string(i) + ".bmp"),
                                   patternBmp(64, 48, i));
        }
        // A short Motion JPEG movie: its frames are entries too, and take the video path.
        s_haveVideo = testsupport::runQuietly(
                          "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=5 -frames:v 4 "
                          "-c:v mjpeg -q:v 3 -fflags +bitexact -flags:v +bitexact -y " +
                          shellQuote(dir / "v.avi")) == 0;
    }
    static void TearDownTestSuite() { delete s_inputs; }

    // The list: stills, the movie's frames, stills again.
    static std::string inputs() {
        const fs::path& dir = s_inputs->path();
        return shellQuote(dir / "p0.bmp") + " " + shellQuote(dir / "p1.bmp") + " " +
               shellQuote(dir / "v.avi") + " " + shellQuote(dir / "p2.bmp") + " " +
               shellQuote(dir / "p3.bmp") + " " + shellQuote(dir / "p4.bmp");
    }

    // Renders the case with `jobs` workers and returns its hash, empty when it failed.
    std::string render(const Case& c, int jobs) {
        const fs::path out =
            m_scratch.path() / (std::string("j") + std::to_string(jobs)) / c.output;
        fs::create_directories(out.parent_path());
        const std::string command = testsupport::onOneCpu() + shellQuote(kBinary) +
                                    " -q -W 40 -H 30 -r 7 -j " + std::to_string(jobs) + " " +
                                    c.arguments + " -o " + shellQuote(out) + " " + inputs() +
                                    " </dev/null";
        if (runCommand(command).status != 0) return {};
        const std::string hash =
            fs::is_directory(out)
                ? "cd " + shellQuote(out) + " && sha256sum * | sha256sum | cut -d' ' -f1"
                : "sha256sum " + shellQuote(out) + " | cut -d' ' -f1";
        std::string sum = runCommand(hash).output;
        while (!sum.empty() && (sum.back() == '\n' || sum.back() == ' ')) sum.pop_back();
        return sum;
    }

    static testsupport::TempDir* s_inputs;
    static bool s_haveVideo;
    testsupport::TempDir m_scratch;
};
testsupport::TempDir* RenderBytes::s_inputs = nullptr;
bool RenderBytes::s_haveVideo = false;

TEST_P(RenderBytes, SameAsRecorded) {
    ASSERT_TRUE(s_haveVideo) << "ffmpeg could not make the movie input";
    const Case& c = GetParam();
    const std::string one = render(c, 1);
    const std::string three = render(c, 3);
    ASSERT_FALSE(one.empty()) << c.name << ": the render failed";
    if (std::getenv("TESSALINE_PRINT_HASHES")) {
        std::printf("    {\"%s\", \"%s\", \"%s\", \"%s\"},\n", c.name, c.arguments, c.output,
                    one.c_str());
    }
    EXPECT_EQ(one, three) << c.name << ": the bytes depend on the worker count";
    EXPECT_EQ(one, c.sha256) << c.name << ": the output's bytes changed";
}

INSTANTIATE_TEST_SUITE_P(EveryOutput, RenderBytes, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
