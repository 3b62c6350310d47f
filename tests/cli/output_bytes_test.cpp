// SPDX-License-Identifier: GPL-2.0-or-later
// The exact bytes of every output type, every AVI compression among them, for a fixed small
// list: a change to a writer that changes what it writes shows here as a changed hash. Each
// output is made by the real program in a process of its own, pinned to one processor, so the
// encoders' thread counts are those of a one-processor machine wherever the test runs.
//
// The web's types are made with sharp pixels here, as before their smooth resize: the
// writers' bytes are what is held.
//
// When a change of the bytes is meant (a new encoder setting), the table is brought up to date
// in the same change, which says why; the output is checked for what it must be by the other
// suites, this one only holds it still.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/render_fixtures.h"

namespace {

namespace fs = std::filesystem;
using render_fixtures::runCommand;
using render_fixtures::shellQuote;

const std::string kBinary = std::string(TESSALINE_BINARY_DIR) + "/app/tessaline-convert";

void putLE(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A 24-bit BMP whose pixels are a function of the frame number: smooth gradients that move a
// little from frame to frame, with one sharp-edged square, so that both the lossless coders
// and the movie coders' motion search have something to do.
std::vector<uint8_t> framePicture(int width, int height, int frame) {
    const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    const uint32_t pixels = stride * static_cast<uint32_t>(height);
    std::vector<uint8_t> bmp;
    bmp.push_back('B');
    bmp.push_back('M');
    putLE(bmp, 54 + pixels, 4);
    putLE(bmp, 0, 4);
    putLE(bmp, 54, 4);
    putLE(bmp, 40, 4);
    putLE(bmp, static_cast<uint32_t>(width), 4);
    putLE(bmp, static_cast<uint32_t>(height), 4);
    putLE(bmp, 1, 2);
    putLE(bmp, 24, 2);
    putLE(bmp, 0, 4);
    putLE(bmp, pixels, 4);
    for (int i = 0; i < 4; ++i) putLE(bmp, 2835, 4);  // resolutions, then no palette
    bmp.resize(54);
    const auto tri = [](int v) { return static_cast<uint8_t>(std::abs(v % 510 - 255)); };
    for (int row = 0; row < height; ++row) {
        const int y = height - 1 - row;  // stored bottom row first
        for (int x = 0; x < width; ++x) {
            const bool square = x >= 8 + 3 * frame && x < 20 + 3 * frame && y >= 6 && y < 18;
            const uint8_t r = square ? 250 : tri(x * 7 + 11 * frame);
            const uint8_t g = square ? 30 : tri(y * 9 + 5 * frame + 60);
            const uint8_t b = square ? 90 : tri(x * 3 + y * 4 - 13 * frame + 200);
            bmp.push_back(b);
            bmp.push_back(g);
            bmp.push_back(r);
        }
        bmp.resize(54 + static_cast<size_t>(row + 1) * stride);
    }
    return bmp;
}

struct Case {
    const char* name;  // also the output's name
    const char* arguments;
    const char* sha256;  // of the file, or of a folder's pictures one after another
};

// 6 frames of 48 x 32 (and of 45 x 31 for the odd sizes), at 15 frames per second.
constexpr Case kCases[] = {
    {"raw.avi", "-t avi -c uncompressed",
     "812b3ab783ea9ce8ba924d0c4ba3de19e6e65e0e6d02d614459a21c8fbe394bb"},
    {"mjpeg.avi", "-t avi -c mjpeg",
     "b2779a7f653b2fc780d7ded8aceffe81b5fd50b9242ce0d6df15939023b47483"},
    {"mjpeg-q40.avi", "-t avi -c mjpeg --quality 40",
     "e0785c493aae4b9a1134523e70d0944d14b6e21cbe372210a0c94995a7a36554"},
    {"ffv1.avi", "-t avi -c ffv1",
     "fe64f179186cd6f0c7b869b49da3e4eef028c88ecb57ba7c1a47f343b798f58f"},
    {"huffyuv.avi", "-t avi -c huffyuv",
     "e3a1ebd6a9616f6c793c8e3a2c86c4f50dd196ff9b47fc2f837e83f748f8af7b"},
    {"mpeg4.avi", "-t avi -c mpeg4 --keyint 3",
     "30fd74b1622fc99bfa114997a187bbd04f265889e7144b29b8b5ccaf5b8a9cb3"},
    {"h264.avi", "-t avi -c h264",
     "75842d1483590e4881501b34ea661d8cc55d40dde529ab25176c34acc1cfdf63"},
    {"h264-gop.avi", "-t avi -c h264 --keyint 4 --quality 40",
     "478f8d5ed2089cd43fe384e95f973fbd936e89c6a09d96b1aab22c9c52461c47"},
    {"h264-odd.avi", "-t avi -c h264 -W 45 -H 31",
     "e44a2423d9b9334bb545f6f7f27cb9f987420f9105afa4f526729e6543e6b7d0"},
    {"mjpeg-odd.avi", "-t avi -c mjpeg -W 45 -H 31",
     "51b9ef203d9a95293ca9ae1fea0fbee3da1a77e15b1277a025c519e894878fea"},
    {"movie.mp4", "-t mp4 --scale nearest",
     "c6cd7491ffdc83820e56c3cb46fae646994ddf93431799f48b7c004beb814c04"},
    {"movie-odd.mp4", "-t mp4 -W 45 -H 31 --quality 80 --keyint 3 --scale nearest",
     "f622e853e88f1f5149ef0956c460482a5b4bddd37805ed8e44ae7635fe467ec7"},
    {"movie-ntsc.mp4", "-t mp4 -r 29.97 --scale nearest",
     "f04ed6616d0d2744d2c38127069a7587ae66c1b5caeb7a0278b3f005118b7b53"},
    {"movie.webm", "-t webm --scale nearest",
     "6dc3d0a78a9bbfddc3843bca41cea486ebf463d05e001f2e9a372d7eaa4a3358"},
    {"movie-odd.webm", "-t webm -W 45 -H 31 --quality 30 --keyint 2 -r 12.5 --scale nearest",
     "24ee1e07a7b110e83cdc196a2e306f4601af9c0b9188bce25b04245e01b8c43c"},
    {"anim.webp", "-t webp --scale nearest",
     "ec2d7898d369993c401ca3ec815f3c6ee7424472c0da3b6858bf28ea9eecf4d9"},
    {"lossless.webp", "-t webp --quality 100 -r 7 --scale nearest",
     "8afca8d903c0b1cd1544344da0e5ff8ad2c4f96e069969fea27f15d9bb0e223d"},
    {"anim.png", "-t apng --scale nearest",
     "f6a4da423dd4d5cc3d8946d4230b8c707613f652f6320e0852749ad32973b84c"},
    {"anim-odd.png", "-t apng -W 45 -H 31 -r 29.97 --scale nearest",
     "b3314feadca0096079fa031abc5ff5e26190b2b4f9be510fd27119789e208eda"},
    {"anim.gif", "-t gif", "673a3f749a85391e51ef7cffeff2a92fe0013c365b1609d7146992c0b8e58ffe"},
    {"best.gif", "-t gif --colors best",
     "aecf6befdd351efed4d84a008d55e556caf94d2df9f60f4c7f6896b9194bb48b"},
    {"anim.swf", "-t swf", "5040b5a5d9c9ef57217d0e80a37bb0a8d8df3f9f85b778d7f909601a3ce36361"},
    {"pictures-png", "-t png --scale nearest",
     "c9293dd9d2df1c578c72ee7d5e19204bea1382c13b2ea0f86fc696636987e376"},
    {"pictures-jpg", "-t jpg", "d6f1f8990d16babd4cacbb837e073794850712add0d4a82b0b1fb180fc5f97cc"},
};

class OutputBytes : public ::testing::Test {
  protected:
    void SetUp() override {
        if (testsupport::onOneCpu().empty()) GTEST_SKIP() << "taskset is needed";
        for (int k = 0; k < 6; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "frame%d.bmp", k);
            testsupport::writeFile(m_dir / name, framePicture(48, 32, k));
            m_inputs += ' ';
            m_inputs += shellQuote(m_dir / name);
        }
    }

    // The hash of what `c` makes; empty when the program failed (the failure is reported).
    std::string make(const Case& c) {
        const fs::path out = m_dir / c.name;
        const std::string command = testsupport::onOneCpu() + shellQuote(kBinary) + " -q " +
                                    c.arguments + " -o " + shellQuote(out) + m_inputs +
                                    " 2>&1 </dev/null";
        const render_fixtures::CommandResult run = runCommand(command);
        EXPECT_EQ(run.status, 0) << command << "\n" << run.output;
        if (run.status != 0) return {};
        // A folder's pictures in name order, one after another.
        const std::string files =
            fs::is_directory(out) ? shellQuote(out) + "/*" : shellQuote(out.string());
        std::string sum = runCommand("cat " + files + " | sha256sum").output;
        return sum.substr(0, sum.find(' '));
    }

    render_fixtures::ScratchDir m_dir;
    std::string m_inputs;
};

TEST_F(OutputBytes, EveryTypeAndCompressionWritesTheRecordedBytes) {
    std::string table;  // the rows as they are now, to bring the table up to date
    bool same = true;
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.arguments);
        const std::string sum = make(c);
        EXPECT_EQ(sum, c.sha256);
        same = same && sum == c.sha256;
        table += std::string("    {\"") + c.name + "\", \"" + c.arguments + "\",\n     \"" + sum +
                 "\"},\n";
    }
    if (!same) ADD_FAILURE() << "The bytes now:\n" << table;
}

}  // namespace
