// SPDX-License-Identifier: GPL-2.0-or-later
// Shared pieces of the codec tests: a scratch folder, running the independent tools
// (python3 PIL, ImageMagick) and reading pictures back as plain top-down RGBA bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "imaging/codecs/codec.h"
#include "imaging/ximage.h"
#include "support/command.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace codectest {

namespace fs = std::filesystem;

using testsupport::python;
using testsupport::readFile;
using testsupport::runCommand;
using testsupport::runQuietly;
using testsupport::shellQuote;
using testsupport::writeFile;

inline bool haveMagick() {
    static const bool have = runQuietly("convert -version") == 0;
    return have;
}

// A scratch folder removed at the end of the test.
using TempDir = testsupport::TempDir;

// Pixels as an independent decoder or our picture sees them: top row first, RGBA.
struct Rgba {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes;
    bool operator==(const Rgba&) const = default;
};

// Makes a fixture with a tool. `command` names the input and output as {in} and {out}; it is
// a PIL statement after "pil:" (with Image imported and load() reading PPM and PAM), else
// ImageMagick's convert arguments.
// Returns false when the tool is missing or fails.
inline bool runTool(std::string command, const fs::path& in, const fs::path& out) {
    const bool pil = command.rfind("pil:", 0) == 0;
    auto replace = [&](const std::string& key, const std::string& value) {
        for (size_t at = 0; (at = command.find(key, at)) != std::string::npos; at += value.size())
            command.replace(at, key.size(), value);
    };
    replace("{in}", pil ? in.string() : shellQuote(in));
    replace("{out}", pil ? out.string() : shellQuote(out));
    if (pil) {
        if (python().empty()) return false;
        // PIL does not read PAM, so the statement gets load(), which does.
        const std::string script =
            "from PIL import Image\n"
            "def load(p):\n"
            "    d = open(p, 'rb').read()\n"
            "    if d[:2] != b'P7': return Image.open(p)\n"
            "    head, _, rest = d.partition(b'ENDHDR\\n')\n"
            "    f = dict(l.split(b' ', 1) for l in head.split(b'\\n')[1:] if b' ' in l)\n"
            "    return Image.frombytes('RGBA', (int(f[b'WIDTH']), int(f[b'HEIGHT'])), rest)\n" +
            command.substr(4) + "\n";
        return testsupport::runPython(out.parent_path(), script, "").status == 0;
    }
    if (!haveMagick()) return false;
    return runQuietly("convert " + command) == 0;
}

// Decodes with PIL (frame `frame` of multi-image files), converted to RGBA.
inline std::optional<Rgba> pilRgba(const fs::path& file, int frame = 0) {
    if (python().empty()) return std::nullopt;
    const fs::path out = file.string() + ".pil.rgba";
    const std::string script =
        "import sys\nfrom PIL import Image\nim=Image.open(sys.argv[1])\nim.seek(int(sys.argv[3]))\n"
        "im.load()\n"
        "im=im.convert('RGBA')\n"
        "open(sys.argv[2],'wb').write(b'%d %d\\n'%im.size+im.tobytes())\n";
    if (testsupport::runPython(
            file.parent_path(), script,
            shellQuote(file) + " " + shellQuote(out) + " " + std::to_string(frame))
            .status != 0)
        return std::nullopt;
    auto raw = readFile(out);
    Rgba r;
    size_t nl = 0;
    while (nl < raw.size() && raw[nl] != '\n') ++nl;
    if (nl >= raw.size()) return std::nullopt;
    if (std::sscanf(std::string(raw.begin(), raw.begin() + nl).c_str(), "%d %d", &r.width,
                    &r.height) != 2)
        return std::nullopt;
    r.bytes.assign(raw.begin() + nl + 1, raw.end());
    if (r.bytes.size() != size_t(r.width) * r.height * 4) return std::nullopt;
    return r;
}

// Prints a Python expression about the opened file (`im`), as PIL sees it; "" on failure.
inline std::string pilEval(const fs::path& file, const std::string& expression) {
    if (python().empty()) return "";
    const testsupport::CommandResult r = testsupport::runPython(
        file.parent_path(),
        "import sys\nfrom PIL import Image\nim=Image.open(sys.argv[1])\nprint((" + expression +
            "))\n",
        shellQuote(file) + " 2>/dev/null");
    if (r.status != 0) return "";
    std::string text = r.output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Decodes with ImageMagick to RGBA (frame `frame`).
inline std::optional<Rgba> magickRgba(const fs::path& file, int frame = 0) {
    if (!haveMagick()) return std::nullopt;
    const fs::path out = file.string() + ".im.rgba";
    const std::string in = shellQuote(file.string() + "[" + std::to_string(frame) + "]");
    if (runQuietly("convert " + in + " -depth 8 rgba:" + shellQuote(out)) != 0) return std::nullopt;
    const testsupport::CommandResult dims =
        runCommand("identify -format '%w %h' " + in + " 2>/dev/null");
    if (dims.status != 0) return std::nullopt;
    Rgba r;
    if (std::sscanf(dims.output.c_str(), "%d %d", &r.width, &r.height) != 2) return std::nullopt;
    r.bytes = readFile(out);
    if (r.bytes.size() != size_t(r.width) * r.height * 4) return std::nullopt;
    return r;
}

// Our picture as top-down RGBA, read straight from its rows and palette (alpha 255 without
// an alpha plane).
inline Rgba pictureRgba(const CxImage& img) {
    Rgba r;
    if (!img.IsValid()) return r;
    r.width = img.GetWidth();
    r.height = img.GetHeight();
    r.bytes.resize(size_t(r.width) * r.height * 4);
    const RGBQUAD* pal = img.GetPalette();
    const uint32_t bpp = img.GetBpp();
    const uint8_t* alpha = img.AlphaIsValid() ? img.AlphaGetPointer(0, 0) : nullptr;
    for (int y = 0; y < r.height; ++y) {
        const int row = r.height - 1 - y;
        const uint8_t* bits = img.GetBits(row);
        for (int x = 0; x < r.width; ++x) {
            uint8_t* o = &r.bytes[(size_t(y) * r.width + x) * 4];
            if (bpp == 24) {
                o[0] = bits[3 * x + 2];
                o[1] = bits[3 * x + 1];
                o[2] = bits[3 * x];
            } else {
                uint8_t idx = bpp == 8   ? bits[x]
                              : bpp == 4 ? ((x & 1) ? bits[x / 2] & 15 : bits[x / 2] >> 4)
                                         : (bits[x / 8] >> (7 - x % 8)) & 1;
                o[0] = pal[idx].rgbRed;
                o[1] = pal[idx].rgbGreen;
                o[2] = pal[idx].rgbBlue;
            }
            o[3] = alpha ? alpha[size_t(row) * r.width + x] : 255;
        }
    }
    return r;
}

// Largest difference of any channel between two pictures of one size (255 + 1 on size mismatch).
inline int maxDifference(const Rgba& a, const Rgba& b, bool withAlpha = true) {
    if (a.width != b.width || a.height != b.height || a.bytes.size() != b.bytes.size()) return 256;
    int worst = 0;
    for (size_t i = 0; i < a.bytes.size(); ++i) {
        if (!withAlpha && i % 4 == 3) continue;
        worst = std::max(worst, std::abs(int(a.bytes[i]) - int(b.bytes[i])));
    }
    return worst;
}

// Writes a small test pattern as binary PPM (P6) or PAM with alpha, for the tools to convert.
// Colours vary in both directions so that flipped rows or swapped channels show.
inline Rgba pattern(int w, int h, bool withAlpha) {
    Rgba r{w, h, {}};
    r.bytes.resize(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* o = &r.bytes[(size_t(y) * w + x) * 4];
            o[0] = static_cast<uint8_t>(x * 255 / std::max(1, w - 1));
            o[1] = static_cast<uint8_t>(y * 255 / std::max(1, h - 1));
            o[2] = static_cast<uint8_t>(((x + y) % 3) * 120);
            o[3] = withAlpha ? static_cast<uint8_t>((x * 7 + y * 13) % 4 * 85) : 255;
        }
    return r;
}

inline void writePam(const fs::path& p, const Rgba& img, bool withAlpha) {
    std::string head =
        withAlpha
            ? "P7\nWIDTH " + std::to_string(img.width) + "\nHEIGHT " + std::to_string(img.height) +
                  "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
            : "P6\n" + std::to_string(img.width) + " " + std::to_string(img.height) + "\n255\n";
    std::vector<uint8_t> bytes(head.begin(), head.end());
    for (size_t i = 0; i < img.bytes.size(); i += 4) {
        bytes.insert(bytes.end(), img.bytes.begin() + i,
                     img.bytes.begin() + i + (withAlpha ? 4 : 3));
    }
    writeFile(p, bytes);
}

// Little-endian byte builders for hand-made files.
inline void le16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
inline void le32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

inline void expectEmpty(const CxImage& img) {
    EXPECT_FALSE(img.IsValid());
    EXPECT_EQ(img.GetWidth(), 0);
    EXPECT_EQ(img.GetHeight(), 0);
    EXPECT_EQ(img.GetBpp(), 0u);
}

// A reader's result is either a whole, well-formed picture or an empty one with a reason.
using Reader = tessaline::Status (*)(codecs::Bytes, int32_t, CxImage&);

inline void expectWholeOrEmpty(bool ok, const CxImage& img, const std::string& reason) {
    if (!ok) {
        EXPECT_FALSE(reason.empty());
        expectEmpty(img);
        return;
    }
    ASSERT_TRUE(img.IsValid());
    EXPECT_TRUE(imaging::withinBudget(uint64_t(img.GetWidth()), uint64_t(img.GetHeight())));
    const uint32_t bpp = img.GetBpp();
    ASSERT_TRUE(bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24) << bpp;
    EXPECT_EQ(img.GetNumColors(), bpp == 24 ? 0u : 1u << bpp);
    const uint64_t expected =
        40 + uint64_t(img.GetNumColors()) * 4 +
        imaging::rowStride(uint64_t(img.GetWidth()), bpp) * uint64_t(img.GetHeight());
    EXPECT_EQ(img.GetDib().size(), expected);
    if (img.AlphaIsValid()) {
        EXPECT_NE(img.AlphaGetPointer(img.GetWidth() - 1, img.GetHeight() - 1), nullptr);
    }
}

}  // namespace codectest
