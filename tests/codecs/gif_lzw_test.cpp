// SPDX-License-Identifier: GPL-2.0-or-later
// Our GIF LZW coder, read back by giflib and PIL: exact without a loss (random and photo-like
// pictures, the table's resets, 1x1, every code size), and within the bound with one.
#include "imaging/codecs/gif_lzw.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "codec_test_support.h"

using namespace codectest;

namespace {

struct Picture {
    std::string name;
    int width = 0;
    int height = 0;
    int codeSize = 8;
    std::vector<uint8_t> indices;
    std::vector<uint8_t> colors;  // RGB, 1 << codeSize entries
    int transparent = -1;
};

// A whole GIF around the coded data: the picture's colours as the global table.
std::vector<uint8_t> gifFile(const Picture& p, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> f = {'G', 'I', 'F', '8', '9', 'a'};
    const auto word = [&](int v) {
        f.push_back(uint8_t(v & 0xFF));
        f.push_back(uint8_t(v >> 8));
    };
    word(p.width);
    word(p.height);
    f.push_back(uint8_t(0x80 | (p.codeSize - 1)));
    f.push_back(0);
    f.push_back(0);
    f.insert(f.end(), p.colors.begin(), p.colors.end());
    if (p.transparent >= 0) f.insert(f.end(), {0x21, 0xF9, 4, 1, 0, 0, uint8_t(p.transparent), 0});
    f.push_back(',');
    word(0);
    word(0);
    word(p.width);
    word(p.height);
    f.push_back(0);
    f.push_back(uint8_t(std::max(p.codeSize, 2)));
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(0);
    f.push_back(';');
    return f;
}

struct MemoryInput {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
};

int readMemory(GifFileType* gif, GifByteType* to, int n) {
    auto* in = static_cast<MemoryInput*>(gif->UserData);
    const size_t take = std::min(size_t(n), in->bytes->size() - in->at);
    std::memcpy(to, in->bytes->data() + in->at, take);
    in->at += take;
    return int(take);
}

// The first picture's indices as giflib decodes them; empty when giflib refuses the file.
std::vector<uint8_t> giflibIndices(const std::vector<uint8_t>& file) {
    MemoryInput input{&file};
    int error = 0;
    GifFileType* gif = DGifOpen(&input, readMemory, &error);
    if (!gif) return {};
    std::vector<uint8_t> out;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount == 1) {
        const SavedImage& image = gif->SavedImages[0];
        out.assign(image.RasterBits,
                   image.RasterBits + size_t(image.ImageDesc.Width) * image.ImageDesc.Height);
    }
    DGifCloseFile(gif, &error);
    return out;
}

// The indices PIL decodes from each file, in one run of Python; empty entries where it fails.
std::vector<std::vector<uint8_t>> pilIndices(const fs::path& folder,
                                             const std::vector<fs::path>& files) {
    std::vector<std::vector<uint8_t>> result(files.size());
    if (python().empty()) return result;
    std::string arguments;
    for (const fs::path& f : files) arguments += shellQuote(f) + " ";
    const std::string script =
        "import sys\nfrom PIL import Image\n"
        "for p in sys.argv[1:]:\n"
        "    im = Image.open(p)\n"
        "    im.load()\n"
        "    assert im.mode in ('P', 'L'), im.mode\n"
        "    open(p + '.idx', 'wb').write(im.tobytes())\n";
    if (testsupport::runPython(folder, script, arguments).status != 0) return result;
    for (size_t i = 0; i < files.size(); ++i) result[i] = readFile(files[i].string() + ".idx");
    return result;
}

std::vector<uint8_t> randomColors(int count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> colors(size_t(count) * 3);
    for (uint8_t& c : colors) c = uint8_t(random() & 0xFF);
    return colors;
}

Picture randomPicture(std::string name, int width, int height, int codeSize, uint32_t seed) {
    Picture p{std::move(name), width, height, codeSize, {}, {}};
    std::mt19937 random(seed);
    p.indices.resize(size_t(width) * height);
    for (uint8_t& i : p.indices) i = uint8_t(random() % (1u << codeSize));
    p.colors = randomColors(1 << codeSize, seed + 1);
    return p;
}

// A photo-like picture: a 6x6x6 colour cube (and 40 greys), smooth light with noise, picked
// by nearest colour.
Picture photoPicture(int width, int height, uint32_t seed) {
    Picture p{"photo", width, height, 8, {}, {}};
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                p.colors.insert(p.colors.end(),
                                {uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51)});
    for (int k = 0; k < 40; ++k) p.colors.insert(p.colors.end(), 3, uint8_t(k * 255 / 39));
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 6.0);
    p.indices.resize(size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double rgb[3] = {128 + 100 * std::sin(x * 0.02) + noise(random),
                                   128 + 90 * std::cos(y * 0.03 + x * 0.005) + noise(random),
                                   110 + 60 * std::sin((x + y) * 0.01) + noise(random)};
            int best = 0, bestD = 1 << 30;
            for (int i = 0; i < 256; ++i) {
                int d = 0;
                for (int c = 0; c < 3; ++c) {
                    const double e = rgb[c] - p.colors[size_t(i) * 3 + size_t(c)];
                    d += int(e * e);
                }
                if (d < bestD) bestD = d, best = i;
            }
            p.indices[size_t(y) * width + x] = uint8_t(best);
        }
    }
    return p;
}

std::vector<uint8_t> encode(const Picture& p, int level) {
    codecs::GifLzwLoss loss{level, p.colors.data(), int(p.colors.size() / 3), p.transparent};
    codecs::GifLzwEncoder encoder;
    std::vector<uint8_t> data;
    encoder.Encode(p.indices.data(), p.width, p.height, p.codeSize, level ? &loss : nullptr, data);
    return data;
}

// The data sub-blocks are well formed: 1..255 bytes each, nothing after them.
void expectSubBlocks(const std::vector<uint8_t>& data) {
    size_t at = 0;
    while (at < data.size()) {
        ASSERT_GE(data[at], 1);
        at += 1 + size_t(data[at]);
    }
    EXPECT_EQ(at, data.size());
}

TEST(GifLzw, LosslessDecodesToTheIndicesWithGiflibAndPil) {
    TempDir dir;
    std::vector<Picture> pictures = {
        randomPicture("random-8bit", 317, 211, 8, 1),  // noise: a table reset every few rows
        photoPicture(320, 240, 2),
        randomPicture("1x1", 1, 1, 8, 3),
        randomPicture("two-colours", 97, 61, 1, 4),  // code size 2 for a 2-entry table
        randomPicture("4-colours", 200, 150, 2, 5),
        randomPicture("16-colours", 123, 77, 4, 6),
        randomPicture("128-colours", 64, 64, 7, 7),
        randomPicture("one-row", 5000, 1, 3, 8),
        randomPicture("one-column", 1, 3000, 5, 9),
    };
    // A flat picture: the strings grow up to the table's end and the longest string.
    Picture flat{"flat", 400, 300, 8, std::vector<uint8_t>(400 * 300, 7), randomColors(256, 10)};
    pictures.push_back(flat);
    // Runs of a few indices: strings of every length and a stream of several resets.
    Picture runs{"runs", 640, 480, 4, {}, randomColors(16, 11)};
    for (size_t i = 0; i < 640 * 480; ++i) runs.indices.push_back(uint8_t((i / 7 + i / 640) % 3));
    pictures.push_back(runs);
    // Noise of one seed, so that every length shares the first reset's place (near 3,950
    // pixels): the end code comes just before, right after and well after the clear code.
    for (int n = 3850; n <= 4050; ++n)
        pictures.push_back(randomPicture("edge-" + std::to_string(n), n, 1, 8, 100));

    std::vector<fs::path> files;
    for (const Picture& p : pictures) {
        SCOPED_TRACE(p.name);
        const std::vector<uint8_t> data = encode(p, 0);
        expectSubBlocks(data);
        const std::vector<uint8_t> file = gifFile(p, data);
        std::vector<uint8_t> expected = p.indices;
        for (uint8_t& i : expected) i &= uint8_t((1 << std::max(p.codeSize, 2)) - 1);
        EXPECT_EQ(giflibIndices(file), expected);
        files.push_back(dir.path() / (p.name + ".gif"));
        writeFile(files.back(), file);
    }
    const std::vector<std::vector<uint8_t>> pil = pilIndices(dir.path(), files);
    for (size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(pictures[i].name);
        EXPECT_EQ(pil[i], pictures[i].indices) << "PIL";
    }
}

int squaredDistance(const Picture& p, int a, int b) {
    int d = 0;
    for (int c = 0; c < 3; ++c) {
        const int e =
            int(p.colors[size_t(a) * 3 + size_t(c)]) - p.colors[size_t(b) * 3 + size_t(c)];
        d += e * e;
    }
    return d;
}

TEST(GifLzw, LossyStaysWithinTheBoundAndIsSmaller) {
    TempDir dir;
    Picture photo = photoPicture(320, 240, 21);
    // A transparent index, with its own pixels in a block, and indices beyond the table.
    photo.transparent = 250;
    for (int y = 100; y < 140; ++y)
        for (int x = 50; x < 90; ++x) photo.indices[size_t(y) * 320 + x] = 250;
    photo.colors.resize(248 * 3);  // 248..255 have no colour
    for (int x = 200; x < 300; x += 3) photo.indices[size_t(10) * 320 + x] = 252;
    photo.colors.resize(256 * 3, 0);
    const int colorCount = 248;

    const size_t lossless = encode(photo, 0).size();
    std::vector<fs::path> files;
    std::vector<std::vector<uint8_t>> decoded;
    const std::vector<int> levels = {10, 80, 200};
    size_t previous = lossless;
    for (int level : levels) {
        SCOPED_TRACE("level " + std::to_string(level));
        codecs::GifLzwLoss loss{level, photo.colors.data(), colorCount, photo.transparent};
        codecs::GifLzwEncoder encoder;
        std::vector<uint8_t> data;
        std::vector<uint8_t> coded;
        encoder.Encode(photo.indices.data(), photo.width, photo.height, 8, &loss, data, &coded);
        expectSubBlocks(data);
        EXPECT_LE(data.size(), previous) << "lossless " << lossless;
        previous = data.size();
        const std::vector<uint8_t> file = gifFile(photo, data);
        decoded.push_back(giflibIndices(file));
        EXPECT_EQ(coded, decoded.back()) << "the coder's own account of what it coded";
        files.push_back(dir.path() / ("lossy-" + std::to_string(level) + ".gif"));
        writeFile(files.back(), file);
    }
    const std::vector<std::vector<uint8_t>> pil = pilIndices(dir.path(), files);
    for (size_t k = 0; k < levels.size(); ++k) {
        SCOPED_TRACE("level " + std::to_string(levels[k]));
        const std::vector<uint8_t>& got = decoded[k];
        ASSERT_EQ(got.size(), photo.indices.size());
        EXPECT_EQ(pil[k], got) << "PIL and giflib disagree";
        const int bound = codecs::GifLossBound(levels[k]);
        int worst = 0;
        size_t changed = 0, wrong = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            const int want = photo.indices[i];
            if (got[i] == want) continue;
            ++changed;
            if (want >= colorCount || want == photo.transparent || got[i] >= colorCount ||
                got[i] == photo.transparent) {
                ++wrong;
                continue;
            }
            worst = std::max(worst, squaredDistance(photo, want, got[i]));
        }
        EXPECT_EQ(wrong, 0u) << "an index without a colour was changed or stood in";
        EXPECT_LE(worst, bound);
        if (levels[k] >= 80) {
            EXPECT_GT(changed, 0u);
        }
    }
    EXPECT_LT(previous, lossless * 9 / 10);
    EXPECT_EQ(codecs::GifLossBound(0), 0);
    EXPECT_LT(codecs::GifLossBound(80), codecs::GifLossBound(200));
}

// With the screen under the frame given, the transparent index takes part: a pixel may be coded
// transparent where the screen shows a colour within the bound of its own, and a transparent
// pixel as a colour within the bound of what it means; where either is not known, nothing
// changes. What a viewer shows stays within the bound of what the frame means.
TEST(GifLzw, TheTransparentIndexStandsInWhereTheScreenUnderItIsKnown) {
    Picture frame = photoPicture(160, 120, 31);
    frame.transparent = 255;
    const size_t pixels = frame.indices.size();
    std::mt19937 random(32);
    std::vector<uint8_t> shown(4 * pixels), meant(4 * pixels);
    for (size_t i = 0; i < pixels; ++i) {
        // A third of the frame transparent; the screen under every pixel a colour near the
        // pixel's own (or what it means), unknown in the bottom rows.
        const int own = frame.indices[i];
        if (random() % 3 == 0) frame.indices[i] = 255;
        for (int c = 0; c < 3; ++c) {
            const int base = frame.colors[size_t(own) * 3 + size_t(c)];
            meant[4 * i + size_t(c)] = uint8_t(base);
            shown[4 * i + size_t(c)] = uint8_t(std::clamp(base + int(random() % 15) - 7, 0, 255));
        }
        const bool known = i < pixels - 20 * 160;
        shown[4 * i + 3] = meant[4 * i + 3] = known ? 255 : 0;
    }
    const int level = 120, bound = codecs::GifLossBound(level);
    codecs::GifLzwLoss loss{level, frame.colors.data(), 255, 255, shown.data(), meant.data()};
    codecs::GifLzwEncoder encoder;
    std::vector<uint8_t> data, coded, plain;
    encoder.Encode(frame.indices.data(), frame.width, frame.height, 8, &loss, data, &coded);
    codecs::GifLzwLoss without = loss;
    without.underShown = without.underMeant = nullptr;
    encoder.Encode(frame.indices.data(), frame.width, frame.height, 8, &without, plain);
    EXPECT_LT(data.size(), plain.size() * 95 / 100);
    const std::vector<uint8_t> decoded = giflibIndices(gifFile(frame, data));
    ASSERT_EQ(decoded, coded);
    size_t toTransparent = 0, fromTransparent = 0;
    int worst = 0;
    for (size_t i = 0; i < pixels; ++i) {
        const int p = frame.indices[i], q = decoded[i];
        const bool known = shown[4 * i + 3] != 0;
        if (!known) {
            EXPECT_EQ(q == 255, p == 255) << "pixel " << i;
            continue;
        }
        toTransparent += p != 255 && q == 255;
        fromTransparent += p == 255 && q != 255;
        const uint8_t* want = p == 255 ? &meant[4 * i] : &frame.colors[size_t(p) * 3];
        const uint8_t* got = q == 255 ? &shown[4 * i] : &frame.colors[size_t(q) * 3];
        int d = 0;
        for (int c = 0; c < 3; ++c) d += (int(want[c]) - got[c]) * (int(want[c]) - got[c]);
        worst = std::max(worst, d);
    }
    EXPECT_GT(toTransparent, 0u);
    EXPECT_GT(fromTransparent, 0u);
    EXPECT_LE(worst, bound);
}

}  // namespace
