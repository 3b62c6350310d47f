// SPDX-License-Identifier: GPL-2.0-or-later
// Reading a JPEG or PNG straight at another size gives exactly the picture of reading it whole
// and resampling: pixels, palette, alpha plane, descriptive information and remembered lookup,
// over odd sizes, enlargements, 1 x 1, every orientation tag and every pixel layout. Files the
// row-by-row road does not take (interlaced, sub-byte pixels, damaged) come out the same too.
#include "imaging/codecs/load_resampled.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "imaging/codecs/codec.h"
#include "imaging/ximage.h"
#include "support/files.h"
#include "support/same_picture.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A TIFF-structured block holding only the orientation tag, little-endian.
Bytes exifBlock(int orientation) {
    // 26 bytes in all: an 8-byte header, a 2-byte entry count, one 12-byte entry and a 4-byte
    // link. The entry is tag 0x0112, type 3 (a 16-bit value), count 1, then the value padded to
    // four bytes.
    return {'I',  'I',  42, 0, 8, 0, 0, 0,  // header, first directory at 8
            1,    0,                        // one entry
            0x12, 0x01, 3,  0, 1, 0, 0, 0, static_cast<uint8_t>(orientation),
            0,    0,    0,  0, 0, 0, 0};  // no next directory
}

// Photograph-like samples: gradients with noise, so that a pixel taken from a neighbouring
// row or column shows.
Bytes noisySamples(size_t count, uint32_t seed) {
    // mt19937 gives the same sequence for a seed on every platform, so a failing case can be
    // repeated exactly.
    std::mt19937 rng(seed);
    Bytes out(count);
    // A ramp rising by 7 per sample plus 0 to 63 of noise, wrapped to a byte. Sample 40 with noise
    // 10 gives 280 + 10 = 290, stored as 34.
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>((i * 7 + rng() % 64) & 0xFF);
    return out;
}

// What makeJpeg encodes. Width and height are those stored in the file, before any orientation is
// applied.
struct JpegFile {
    int width;
    int height;
    int components;    // 1 grey, 3 colour, 4 CMYK
    // Read only for three components; grey and CMYK files keep the library's default sampling.
    int lumaSampling;  // 1: 4:4:4, 2: 4:2:0, 3: 4:2:2
    bool progressive;
    int orientation;  // 0: no Exif block
};

// Encodes noise into memory with libjpeg. The order of the calls matters: colour space, defaults,
// overrides, start, markers, rows, finish.
Bytes makeJpeg(const JpegFile& f) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // The error manager has to be in place before jpeg_create_compress, which already reports
    // through it. The standard one ends the process on a fatal error, so there is no return code
    // to check here.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // libjpeg allocates this buffer itself and may replace it as the data grows. out and size are
    // final only after jpeg_finish_compress.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(f.width);
    c.image_height = static_cast<JDIMENSION>(f.height);
    c.input_components = f.components;
    c.in_color_space = f.components == 1 ? JCS_GRAYSCALE : f.components == 4 ? JCS_CMYK : JCS_RGB;
    // Depends on the input colour space set just above and resets quality, sampling and density,
    // so all overrides must follow it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    if (f.components == 3) {
        // The chroma components stay at 1 x 1, so the luma factors alone set the ratio: 1 x 1 is
        // 4:4:4, 2 x 2 is 4:2:0 and 2 x 1 is 4:2:2.
        c.comp_info[0].h_samp_factor = f.lumaSampling == 1 ? 1 : 2;
        c.comp_info[0].v_samp_factor = f.lumaSampling == 2 ? 2 : 1;
    }
    // A resolution that differs between the axes: a quarter turn must swap it.
    c.density_unit = 1;
    c.X_density = 72;
    c.Y_density = 300;
    // Builds the scan script from the components chosen above, and has to run before compression
    // starts.
    if (f.progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    // An application marker can be written only after jpeg_start_compress and before the first
    // row.
    if (f.orientation) {
        Bytes app1 = {'E', 'x', 'i', 'f', 0, 0};
        const Bytes block = exifBlock(f.orientation);
        app1.insert(app1.end(), block.begin(), block.end());
        // The payload is the six-byte Exif signature followed by the TIFF block. libjpeg adds the
        // segment's length itself.
        jpeg_write_marker(&c, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
    }
    const size_t stride = size_t(f.width) * f.components;
    // The seed follows from the size, so each size has its own fixed noise: 37 x 23 uses 11 * 37 +
    // 23 = 430.
    const Bytes samples = noisySamples(stride * f.height, 11u * f.width + f.height);
    for (int y = 0; y < f.height; ++y) {
        // libjpeg's row type is not const, but the compressor only reads from it.
        JSAMPROW row = const_cast<JSAMPLE*>(samples.data() + stride * y);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // Copied before the free: destroying the compressor does not release the output buffer, which
    // belongs to the caller.
    Bytes bytes(out, out + size);
    std::free(out);
    return bytes;
}

// What makePng encodes. Width and height are again the stored ones, before orientation.
struct PngFile {
    int width;
    int height;
    int colorType;
    int bitDepth;
    // For a palette file this writes one alpha per entry; for grey and RGB it writes a single
    // transparent key colour instead.
    bool trns;
    bool interlaced;
    int orientation;  // 0: no eXIf chunk
};

Bytes makePng(const PngFile& f) {
    Bytes bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Each piece libpng produces is appended to the vector passed as the I/O pointer, so that
    // vector must outlive the writing.
    png_set_write_fn(
        png, &bytes,
        [](png_structp p, png_bytep data, size_t n) {
            auto* out = static_cast<Bytes*>(png_get_io_ptr(p));
            out->insert(out->end(), data, data + n);
        },
        nullptr);
    // Comes before the palette and transparency calls, whose meaning depends on the colour type
    // and bit depth.
    png_set_IHDR(png, info, static_cast<png_uint_32>(f.width), static_cast<png_uint_32>(f.height),
                 f.bitDepth, f.colorType, f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // One entry for each possible index: 16 for 4 bits, 256 for 8. The cap at 8 keeps 16-bit files
    // from asking for 65536 entries they have no use for.
    const int entries = 1 << std::min(f.bitDepth, 8);
    std::vector<png_color> palette(static_cast<size_t>(entries));
    std::vector<png_byte> alphas(static_cast<size_t>(entries));
    std::mt19937 rng(7);
    for (int i = 0; i < entries; ++i) {
        // Braced initialisers are evaluated left to right, so the fixed seed always yields the
        // same colours.
        palette[i] = {static_cast<png_byte>(rng()), static_cast<png_byte>(rng()),
                      static_cast<png_byte>(rng())};
        alphas[i] = static_cast<png_byte>(rng());
    }
    if (entries > 6) palette[6] = palette[1];  // a duplicate colour collapses when resampled
    if (f.colorType == PNG_COLOR_TYPE_PALETTE) {
        // The palette is full, so any index that the random samples happen to contain refers to a
        // defined colour.
        png_set_PLTE(png, info, palette.data(), entries);
        if (f.trns) png_set_tRNS(png, info, alphas.data(), entries, nullptr);
    } else if (f.trns) {
        // Zeroed first, so the key is level 1 for grey files and the colour (1, 0, 0) for RGB
        // files.
        png_color_16 key{};
        key.gray = key.red = 1;
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_set_pHYs(png, info, 2835, 11811, PNG_RESOLUTION_METER);  // 72 and 300 dpi
    Bytes exif;
    if (f.orientation) {
        exif = exifBlock(f.orientation);
        png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif.size()), exif.data());
    }
    png_write_info(png, info);
    // Counts packed bits rounded up to whole bytes: 37 pixels of 4 bits are 148 bits, so 19 bytes.
    const size_t rowBytes = png_get_rowbytes(png, info);
    const Bytes samples = noisySamples(rowBytes * f.height, 13u * f.width + f.height);
    // libpng gets all rows at once because Adam7 goes over the picture in several passes, each
    // needing rows from the whole height.
    std::vector<png_bytep> rows(static_cast<size_t>(f.height));
    for (int y = 0; y < f.height; ++y)
        rows[y] = const_cast<png_bytep>(samples.data()) + rowBytes * y;
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

using testsupport::expectSamePicture;

// Writes the file, reads it both ways and compares; `streams` says whether the row-by-row
// road takes it (checked on the reader itself, so a silent fallback cannot pass for it).
void checkBothWays(const Bytes& file, const char* name, int format, long width, long height,
                   bool streams) {
    testsupport::TempDir dir;
    const std::string path = dir.file(name);
    testsupport::writeFile(path, file);

    CxImage whole;
    whole.SetJpegQuality(60);  // the caller's setting travels either way
    const bool readable = whole.Load(path, format);
    // Taken before resampling overwrites them: this is the upright size that the chooser below
    // must be shown.
    const long shownWidth = whole.GetWidth(), shownHeight = whole.GetHeight();
    if (readable) whole.Resample(width, height, 1);

    CxImage streamed;
    streamed.SetJpegQuality(60);
    // The reference's validity is the expected result, so a file that cannot be read must fail
    // here as well.
    EXPECT_EQ(imaging::LoadResampled(streamed, path, format, width, height), whole.IsValid());
    expectSamePicture(whole, streamed);

    // The size picked from the header: the chooser sees the upright picture's size, every
    // time it is asked.
    CxImage chosen;
    chosen.SetJpegQuality(60);
    int asked = 0;
    // Holds references to the locals above and is used again for the probe at the end, so its size
    // checks run there too.
    const codecs::ResampleSize pick = [&](long w, long h, long& toWidth, long& toHeight) {
        ++asked;
        EXPECT_EQ(w, shownWidth);
        EXPECT_EQ(h, shownHeight);
        toWidth = width;
        toHeight = height;
        return true;
    };
    EXPECT_EQ(imaging::DecodeResampled(chosen, file, format, pick), whole.IsValid());
    expectSamePicture(whole, chosen);
    // An unreadable file may fail before its size is known, so the chooser need not have been
    // called.
    if (readable) {
        EXPECT_GE(asked, 1);
    }

    // Calls the codec's row-by-row reader directly. LoadResampled gives the right picture even
    // when that reader declines, so only its own status tells which way was taken. Any format
    // other than Jpg is treated as PNG here.
    CxImage probe;
    const auto reader = format == static_cast<int>(ImageFormat::Jpg) ? codecs::ReadJpgResampled
                                                                     : codecs::ReadPngResampled;
    EXPECT_EQ(reader(file, pick, probe).ok(), streams);
}

struct JpegCase {
    const char* name;
    JpegFile file;
    // The target size, measured on the upright picture, not on the stored one.
    long width;
    long height;
    bool streams;
};

// What a failing case prints for its parameter: its name, not its bytes.
void PrintTo(const JpegCase& c, std::ostream* os) {
    *os << c.name << " to " << c.width << "x" << c.height;
}

class JpegResampledWhileDecoding : public testing::TestWithParam<JpegCase> {};

TEST_P(JpegResampledWhileDecoding, SameAsWholeThenResampled) {
    const JpegCase& c = GetParam();
    checkBothWays(makeJpeg(c.file), "photo.jpg", static_cast<int>(ImageFormat::Jpg), c.width,
                  c.height, c.streams);
}

std::vector<JpegCase> jpegCases() {
    // The inner braces follow JpegFile: width, height, components, luma sampling, progressive,
    // orientation. The last value says whether the reader should stream; it is false where the
    // target equals the upright size. Orientation 8 is a quarter turn, so a stored 37 x 23 is
    // shown as 23 x 37 and matches its target.
    std::vector<JpegCase> cases = {
        {"Colour420Odd", {37, 23, 3, 2, false, 0}, 10, 7, true},
        {"Colour444", {61, 45, 3, 1, false, 0}, 16, 12, true},
        {"Colour422", {61, 45, 3, 3, false, 0}, 16, 12, true},
        // Many rows of blocks, rows skipped between the ones kept, 16 rows asked at once.
        {"TallReduction", {203, 301, 3, 2, false, 0}, 45, 64, true},
        {"EveryThirdRow", {40, 99, 3, 2, false, 0}, 40, 33, true},
        {"TwoRowsInThree", {40, 45, 3, 2, false, 0}, 40, 30, true},
        {"CmykTwoRowsInThree", {20, 45, 4, 1, false, 0}, 7, 30, true},
        {"WidthOnly", {40, 30, 3, 2, false, 0}, 13, 30, true},
        {"Enlarged", {5, 3, 3, 2, false, 0}, 17, 11, true},
        {"EnlargedTurned", {5, 3, 3, 2, false, 6}, 17, 11, true},
        {"OnePixelEnlarged", {1, 1, 3, 2, false, 0}, 3, 2, true},
        {"ToOnePixel", {37, 23, 3, 2, false, 0}, 1, 1, true},
        {"SameSize", {37, 23, 3, 2, false, 0}, 37, 23, false},
        {"SameSizeOnceTurned", {37, 23, 3, 2, false, 8}, 23, 37, false},
        {"Grey", {45, 61, 1, 1, false, 0}, 20, 13, true},
        {"GreyTransversed", {45, 61, 1, 1, false, 7}, 20, 13, true},
        {"Progressive", {91, 67, 3, 2, true, 0}, 30, 20, true},
        {"ProgressiveTransposed", {91, 67, 3, 2, true, 5}, 30, 20, true},
        {"Cmyk", {33, 17, 4, 1, false, 0}, 9, 5, true},
        {"CmykTurned", {33, 17, 4, 1, false, 3}, 9, 5, true},
    };
    // Values 5 to 8 exchange the sides, so the same stored 37 x 23 picture reaches 11 x 6 from 23
    // x 37 in half of these cases.
    for (int o = 1; o <= 8; ++o)
        cases.push_back({"Orientation", {37, 23, 3, 2, false, o}, 11, 6, true});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, JpegResampledWhileDecoding, testing::ValuesIn(jpegCases()),
                         [](const testing::TestParamInfo<JpegCase>& info) {
                             // GoogleTest requires unique names within a suite. The looped cases
                             // share one, so their orientation is added: Orientation1 to
                             // Orientation8.
                             std::string name = info.param.name;
                             if (name == "Orientation")
                                 name += std::to_string(info.param.file.orientation);
                             return name;
                         });

// The PNG counterpart of JpegCase: the stored file, the upright target size and whether the reader
// should stream it.
struct PngCase {
    const char* name;
    PngFile file;
    long width;
    long height;
    bool streams;
};

// What a failing case prints for its parameter: its name, not its bytes.
void PrintTo(const PngCase& c, std::ostream* os) {
    *os << c.name << " to " << c.width << "x" << c.height;
}

class PngResampledWhileDecoding : public testing::TestWithParam<PngCase> {};

TEST_P(PngResampledWhileDecoding, SameAsWholeThenResampled) {
    const PngCase& c = GetParam();
    checkBothWays(makePng(c.file), "picture.png", static_cast<int>(ImageFormat::Png), c.width,
                  c.height, c.streams);
}

std::vector<PngCase> pngCases() {
    // The inner braces follow PngFile: width, height, colour type, bit depth, trns, interlaced,
    // orientation. Depth alone does not settle the last value: Grey2Key, with 2-bit samples and a
    // key, should stream, while Palette4 and Grey1 should be declined.
    std::vector<PngCase> cases = {
        {"Rgb", {37, 23, PNG_COLOR_TYPE_RGB, 8, false, false, 0}, 10, 7, true},
        {"Rgb16", {37, 23, PNG_COLOR_TYPE_RGB, 16, false, false, 0}, 10, 7, true},
        {"RgbKeyColour", {37, 23, PNG_COLOR_TYPE_RGB, 8, true, false, 0}, 10, 7, true},
        {"Rgba", {37, 23, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, 0}, 10, 7, true},
        {"Rgba16Turned", {37, 23, PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false, 6}, 10, 7, true},
        {"Grey", {37, 23, PNG_COLOR_TYPE_GRAY, 8, false, false, 0}, 10, 7, true},
        {"Grey16", {37, 23, PNG_COLOR_TYPE_GRAY, 16, false, false, 0}, 10, 7, true},
        {"GreyKey", {37, 23, PNG_COLOR_TYPE_GRAY, 8, true, false, 0}, 10, 7, true},
        {"Grey2Key", {37, 23, PNG_COLOR_TYPE_GRAY, 2, true, false, 0}, 10, 7, true},
        {"GreyAlpha", {37, 23, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false, 0}, 10, 7, true},
        {"GreyAlpha16Mirrored",
         {37, 23, PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false, 2},
         10,
         7,
         true},
        {"Palette", {37, 23, PNG_COLOR_TYPE_PALETTE, 8, false, false, 0}, 10, 7, true},
        {"PaletteAlphaTurned", {37, 23, PNG_COLOR_TYPE_PALETTE, 8, true, false, 8}, 10, 7, true},
        {"PaletteEnlarged", {3, 5, PNG_COLOR_TYPE_PALETTE, 8, true, false, 0}, 13, 11, true},
        {"PaletteToOnePixel", {37, 23, PNG_COLOR_TYPE_PALETTE, 8, false, false, 0}, 1, 1, true},
        {"OnePixelEnlarged", {1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, 0}, 2, 3, true},
        // Read whole: interlaced rows come in passes, sub-byte pixels take the slow road.
        {"Interlaced", {37, 23, PNG_COLOR_TYPE_RGB, 8, false, true, 0}, 10, 7, false},
        {"InterlacedPaletteTurned",
         {37, 23, PNG_COLOR_TYPE_PALETTE, 8, true, true, 5},
         10,
         7,
         false},
        {"Palette4", {37, 23, PNG_COLOR_TYPE_PALETTE, 4, false, false, 0}, 10, 7, false},
        {"Grey1", {37, 23, PNG_COLOR_TYPE_GRAY, 1, false, false, 0}, 10, 7, false},
        {"SameSize", {37, 23, PNG_COLOR_TYPE_RGB, 8, false, false, 0}, 37, 23, false},
    };
    // Uses RGBA, so the alpha plane has to follow the picture through all eight orientations as
    // well.
    for (int o = 1; o <= 8; ++o)
        cases.push_back(
            {"Orientation", {29, 19, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, o}, 7, 12, true});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, PngResampledWhileDecoding, testing::ValuesIn(pngCases()),
                         [](const testing::TestParamInfo<PngCase>& info) {
                             // Adds the orientation for the same reason as in the JPEG suite: the
                             // looped cases would otherwise share a name.
                             std::string name = info.param.name;
                             if (name == "Orientation")
                                 name += std::to_string(info.param.file.orientation);
                             return name;
                         });

// Files the row-by-row road refuses midway or never recognises still come out as the
// ordinary read makes them: the same picture, or the same failure and message.
TEST(LoadResampled, DamagedAndMisnamedFilesAsTheWholeRead) {
    const Bytes jpeg = makeJpeg({64, 48, 3, 2, false, 0});
    const Bytes png = makePng({64, 48, PNG_COLOR_TYPE_RGB, 8, false, false, 0});
    const int jpg = static_cast<int>(ImageFormat::Jpg),
              pngCode = static_cast<int>(ImageFormat::Png);
    struct Case {
        const char* what;
        Bytes file;
        const char* name;
        int format;
    };
    // In the two misnamed cases the format passed on agrees with the file's name and not with its
    // bytes, so the codec asked for meets the other format's data.
    const std::vector<Case> cases = {
        {"JPEG cut in half", Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 2), "a.jpg", jpg},
        {"PNG cut in half", Bytes(png.begin(), png.begin() + png.size() / 2), "a.png", pngCode},
        {"PNG named .jpg", png, "b.jpg", jpg},
        {"JPEG named .png", jpeg, "b.png", pngCode},
        {"not a picture", Bytes{'h', 'e', 'l', 'l', 'o'}, "c.jpg", jpg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const std::string path = dir.file(c.name);
        testsupport::writeFile(path, c.file);
        CxImage whole;
        // Resampled only when the load succeeded; otherwise the picture stays as Load left it and
        // serves as the expected failure.
        if (whole.Load(path, c.format)) whole.Resample(16, 12, 1);
        CxImage streamed;
        // The result is not checked here, since whether a damaged file can be read is decided by
        // the whole read. The comparison below covers both outcomes.
        imaging::LoadResampled(streamed, path, c.format, 16, 12);
        expectSamePicture(whole, streamed);
    }
    // A path that cannot be opened has no bytes to decode at all, yet it must still leave a
    // message.
    CxImage missing;
    EXPECT_FALSE(imaging::LoadResampled(missing, "/nonexistent/x.jpg", jpg, 16, 12));
    EXPECT_FALSE(missing.GetLastError().empty());
}

}  // namespace
