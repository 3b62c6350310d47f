// SPDX-License-Identifier: GPL-2.0-or-later
// Metafile reader: hand-made WMF (placeable and not) and EMF files that fill one rectangle with
// red, so the picture's size and where the rectangle lands are known exactly; and malformed
// record chains that must give an empty picture.
#include <gtest/gtest.h>

#include <array>

#include "codec_test_support.h"
#include "imaging/codecs/codec.h"

namespace {

using namespace codectest;

// One WMF record: size in 16-bit words, function, parameters.
void wmfRecord(std::vector<uint8_t>& v, uint16_t function, std::initializer_list<int16_t> params) {
    le32(v, uint32_t(3 + params.size()));
    le16(v, function);
    for (int16_t p : params) le16(v, uint16_t(p));
}

// Records that paint the logical rectangle (l, t)-(r, b) red, without an outline.
std::vector<uint8_t> wmfBody(int16_t extX, int16_t extY, int16_t l, int16_t t, int16_t r,
                             int16_t b) {
    std::vector<uint8_t> v;
    wmfRecord(v, 0x020B, {0, 0});             // SetWindowOrg
    wmfRecord(v, 0x020C, {extY, extX});       // SetWindowExt
    wmfRecord(v, 0x02FC, {0, 0x00FF, 0, 0});  // CreateBrushIndirect: solid, red
    wmfRecord(v, 0x012D, {0});                // SelectObject brush
    wmfRecord(v, 0x02FA, {5, 0, 0, 0, 0});    // CreatePenIndirect: null pen
    wmfRecord(v, 0x012D, {1});                // SelectObject pen
    wmfRecord(v, 0x041B, {b, r, t, l});       // Rectangle
    wmfRecord(v, 0x0000, {});                 // EOF
    return v;
}

std::vector<uint8_t> wmfFile(const std::vector<uint8_t>& body, bool placeable, uint16_t inch,
                             int16_t boxW, int16_t boxH) {
    std::vector<uint8_t> v;
    if (placeable) {
        le32(v, 0x9AC6CDD7);
        le16(v, 0);
        le16(v, 0);
        le16(v, 0);
        le16(v, uint16_t(boxW));
        le16(v, uint16_t(boxH));
        le16(v, inch);
        le32(v, 0);
        uint16_t sum = 0;
        for (size_t i = 0; i < 20; i += 2) sum ^= uint16_t(v[i] | (v[i + 1] << 8));
        le16(v, sum);
    }
    le16(v, 1);
    le16(v, 9);
    le16(v, 0x0300);
    le32(v, uint32_t((18 + body.size()) / 2));
    le16(v, 4);
    uint32_t largest = 0;  // in words
    for (size_t at = 0; at + 4 <= body.size();) {
        const uint32_t words =
            body[at] | (body[at + 1] << 8) | (body[at + 2] << 16) | (uint32_t(body[at + 3]) << 24);
        largest = std::max(largest, words);
        at += std::max<size_t>(words, 3) * 2;
    }
    le32(v, largest);
    le16(v, 0);
    v.insert(v.end(), body.begin(), body.end());
    return v;
}

void emfRecord(std::vector<uint8_t>& v, uint32_t type, std::initializer_list<uint32_t> params) {
    le32(v, type);
    le32(v, uint32_t(8 + 4 * params.size()));
    for (uint32_t p : params) le32(v, p);
}

// An EMF whose reference device is 1920x1080 pixels on 508x286 mm (96 dpi), framing
// frameW x frameH hundredths of a millimetre, with these drawing records and bounds.
std::vector<uint8_t> emfWithBody(int32_t frameW, int32_t frameH, std::vector<uint8_t> body,
                                 std::array<int32_t, 4> bounds = {0, 0, 199, 99}) {
    emfRecord(body, 14, {0, 16, 20});  // EOF
    std::vector<uint8_t> v;
    le32(v, 1);
    le32(v, 88);
    for (int32_t x : bounds) le32(v, uint32_t(x));
    for (int32_t x : {0, 0, frameW, frameH}) le32(v, uint32_t(x));
    le32(v, 0x464D4520);
    le32(v, 0x10000);
    le32(v, uint32_t(88 + body.size()));
    le32(v, 6);
    le16(v, 2);
    le16(v, 0);
    le32(v, 0);
    le32(v, 0);
    le32(v, 0);
    for (int32_t x : {1920, 1080, 508, 286}) le32(v, uint32_t(x));
    v.insert(v.end(), body.begin(), body.end());
    return v;
}

// Such an EMF painting device rectangle (l, t)-(r, b) red.
std::vector<uint8_t> emfFile(int32_t frameW, int32_t frameH, int32_t l, int32_t t, int32_t r,
                             int32_t b) {
    std::vector<uint8_t> body;
    emfRecord(body, 39, {1, 0, 0x000000FF, 0});  // CreateBrushIndirect: brush 1, solid red
    emfRecord(body, 37, {1});                    // SelectObject
    emfRecord(body, 37, {0x80000008});           // SelectObject: stock null pen
    emfRecord(body, 43, {uint32_t(l), uint32_t(t), uint32_t(r), uint32_t(b)});  // Rectangle
    return emfWithBody(frameW, frameH, body);
}

// Checks a w x h picture with a red rectangle over columns [l, r) and rows [t, b) counted from
// the top, white elsewhere. The pixel on each side of an edge may be blended by antialiasing.
void expectRedRectangle(const CxImage& img, int w, int h, int l, int t, int r, int b) {
    ASSERT_TRUE(img.IsValid());
    EXPECT_EQ(img.GetWidth(), w);
    EXPECT_EQ(img.GetHeight(), h);
    EXPECT_EQ(img.GetBpp(), 24u);
    EXPECT_FALSE(img.AlphaIsValid());
    const RGBQUAD red = MakeRgb(255, 0, 0), white = MakeRgb(255, 255, 255);
    int mismatches = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool nearEdge = std::abs(x - l) <= 1 || std::abs(x - r) <= 1 ||
                                  std::abs(y - t) <= 1 || std::abs(y - b) <= 1;
            if (nearEdge) continue;
            const bool inside = x > l && x < r && y > t && y < b;
            RGBQUAD c = img.GetPixelColor(x, h - 1 - y);
            c.rgbReserved = 0;
            if (!(c == (inside ? red : white)) && ++mismatches <= 3)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(c.rgbRed) << ","
                              << int(c.rgbGreen) << "," << int(c.rgbBlue);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// A file that fills one rectangle red, with the picture's size and where the rectangle lands.
struct SizedCase {
    const char* name;
    std::vector<uint8_t> file;
    int width, height;
    // The red rectangle in pixels, rows counted from the top; with `wholeRed` the picture is the
    // rectangle alone and its size may be a pixel off either way.
    int left, top, right, bottom;
    bool wholeRed;
};

std::vector<SizedCase> sizedCases() {
    return {
        // 3000 x 1500 twips at 1440 per inch: 200 x 100 pixels at 96 dpi.
        {"placeable WMF sized from its box and inch",
         wmfFile(wmfBody(3000, 1500, 750, 300, 2250, 1200), true, 1440, 3000, 1500), 200, 100, 50,
         20, 150, 80, false},
        // 254 units per inch (tenths of a millimetre): 635 x 381 units = 240 x 144 pixels.
        {"placeable WMF in other units",
         wmfFile(wmfBody(635, 381, 0, 0, 635, 190), true, 254, 635, 381), 240, 144, 0, 0, 240, 72,
         false},
        // Without a placeable header there is no declared extent: as libwmf frames such a file,
        // the picture is what the records draw, here the red rectangle alone, 60 x 30 units of a
        // pixel each.
        {"standard WMF framed by what it draws",
         wmfFile(wmfBody(120, 80, 30, 10, 90, 40), false, 0, 0, 0), 60, 30, 0, 0, 60, 30, true},
        // 5292 x 2646 hundredths of a millimetre = 200.0 x 100.0 pixels at 96 dpi.
        {"EMF sized from its frame", emfFile(5292, 2646, 50, 20, 150, 80), 200, 100, 50, 20, 150,
         80, false},
    };
}

TEST(Metafile, SizedFromWhatTheFileDeclares) {
    for (const SizedCase& c : sizedCases()) {
        SCOPED_TRACE(c.name);
        CxImage img;
        const tessaline::Status read = codecs::ReadWmf(c.file, 0, img);
        if (!read.ok()) {
            ADD_FAILURE() << read.message();
            continue;
        }
        EXPECT_EQ(img.GetNumFrames(), 0);
        if (!c.wholeRed) {
            expectRedRectangle(img, c.width, c.height, c.left, c.top, c.right, c.bottom);
            continue;
        }
        EXPECT_NEAR(img.GetWidth(), c.width, 1);
        EXPECT_NEAR(img.GetHeight(), c.height, 1);
        const Rgba ours = pictureRgba(img);
        EXPECT_FALSE(ours.bytes.empty());
        int notRed = 0;
        for (size_t i = 0; i < ours.bytes.size(); i += 4) {
            const RGBQUAD colour = MakeRgb(ours.bytes[i], ours.bytes[i + 1], ours.bytes[i + 2]);
            if (!(colour == MakeRgb(255, 0, 0)) && ++notRed <= 3)
                ADD_FAILURE() << "pixel " << i / 4 << " is not red";
        }
        EXPECT_EQ(notRed, 0);
    }
}

// A comment carrying an EMF+ header (dual or not), a record that draws nothing, and the
// EMF+ end.
void emfPlusComment(std::vector<uint8_t>& v, bool dual) {
    emfRecord(v, 70,
              {44, 0x2B464D45,                            // comment: 44 bytes, "EMF+"
               0x4001u | (dual ? 1u << 16 : 0u), 28, 16,  // header record
               0xDBC01002, 0, 96, 96,                     // version, flags, dpi
               0x4002, 12, 0});                           // end of the EMF+ records
}

// A drawing made only of EMF+ records is not read, and the reason says so; where the plain
// records draw too (a dual file, or plain drawing beside EMF+ ones), those are drawn.
TEST(Metafile, DrawingsOfEmfPlusRecordsOnlyAreNamedNotShownBlank) {
    std::vector<uint8_t> plusOnly;
    emfPlusComment(plusOnly, false);
    CxImage img;
    const tessaline::Status read = codecs::ReadWmf(emfWithBody(5292, 2646, plusOnly), 0, img);
    EXPECT_FALSE(read.ok());
    EXPECT_NE(read.message().find("EMF+"), std::string::npos) << read.message();
    EXPECT_FALSE(img.IsValid());

    for (const bool dual : {true, false}) {
        SCOPED_TRACE(dual ? "dual" : "EMF+ with plain drawing");
        std::vector<uint8_t> body;
        emfPlusComment(body, dual);
        emfRecord(body, 39, {1, 0, 0x000000FF, 0});  // red brush
        emfRecord(body, 37, {1});
        emfRecord(body, 37, {0x80000008});  // null pen
        emfRecord(body, 43, {50, 20, 150, 80});
        CxImage drawn;
        const tessaline::Status ok = codecs::ReadWmf(emfWithBody(5292, 2646, body), 0, drawn);
        ASSERT_TRUE(ok.ok()) << ok.message();
        expectRedRectangle(drawn, 200, 100, 50, 20, 150, 80);
    }
}

TEST(Metafile, FoundByContentDetection) {
    for (const SizedCase& c : sizedCases()) {
        SCOPED_TRACE(c.name);
        CxImage img;
        ASSERT_TRUE(img.Decode(c.file, 0)) << img.GetLastError();
        EXPECT_EQ(img.GetType(), int(ImageFormat::Wmf));
    }
}

// The header's file size and largest-record fields are not trusted: libwmf sizes its buffers
// from them (a claimed 4 GB record once made it allocate 4 GB).
TEST(Metafile, WmfHeaderSizeFieldsThatLie) {
    const auto good = wmfFile(wmfBody(3000, 1500, 750, 300, 2250, 1200), true, 1440, 3000, 1500);
    const std::pair<size_t, uint32_t> lies[] = {
        {22 + 12, 0x7E000000u}, {22 + 12, 1u}, {22 + 6, 0xFFFFFFFFu}, {22 + 6, 2u}};
    for (const auto& [at, value] : lies) {
        SCOPED_TRACE(std::to_string(at) + " = " + std::to_string(value));
        auto f = good;
        for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(value >> (8 * i));
        CxImage img;
        std::string reason;
        ASSERT_TRUE((reason = codecs::ReadWmf(f, 0, img).message()).empty()) << reason;
        expectRedRectangle(img, 200, 100, 50, 20, 150, 80);
    }
}

TEST(Metafile, MalformedGiveEmptyPicture) {
    std::vector<std::pair<const char*, std::vector<uint8_t>>> cases;
    auto good = wmfFile(wmfBody(3000, 1500, 750, 300, 2250, 1200), true, 1440, 3000, 1500);
    cases.push_back(
        {"WMF cut inside a record", std::vector<uint8_t>(good.begin(), good.end() - 10)});
    cases.push_back({"WMF without EOF record", std::vector<uint8_t>(good.begin(), good.end() - 6)});
    auto bigRecord = good;
    bigRecord[22 + 18] = 0xFF;  // first record's size
    bigRecord[22 + 19] = 0xFF;
    cases.push_back({"WMF record larger than the file", bigRecord});
    auto tiny = good;
    tiny[22 + 18] = 1;  // a record of one word cannot hold its own header
    tiny[22 + 19] = 0;
    cases.push_back({"WMF record of one word", tiny});
    cases.push_back(
        {"placeable WMF with inch 0", wmfFile(wmfBody(10, 10, 0, 0, 5, 5), true, 0, 10, 10)});
    cases.push_back({"placeable WMF far beyond the budget",
                     wmfFile(wmfBody(32000, 32000, 0, 0, 5, 5), true, 1, 32000, 32000)});
    auto badVersion = wmfFile(wmfBody(10, 10, 0, 0, 5, 5), false, 0, 0, 0);
    badVersion[4] = 0x77;
    cases.push_back({"WMF of unknown version", badVersion});
    auto emf = emfFile(5292, 2646, 50, 20, 150, 80);
    cases.push_back({"EMF without EOF record", std::vector<uint8_t>(emf.begin(), emf.end() - 20)});
    auto zeroRecord = emf;
    zeroRecord[88 + 4] = 0;  // first record's size 0 would never advance
    cases.push_back({"EMF record of size 0", zeroRecord});
    cases.push_back({"EMF with an empty frame", emfFile(0, 2646, 50, 20, 150, 80)});
    cases.push_back({"EMF far beyond the budget", emfFile(2000000000, 2000000000, 0, 0, 5, 5)});
    auto noSignature = emf;
    noSignature[40] = 'X';
    cases.push_back({"EMF without signature", noSignature});
    cases.push_back({"empty", {}});
    cases.push_back({"text",
                     {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!', '!',
                      '!', '!', '!', '!'}});
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        CxImage img;
        std::string reason;
        EXPECT_FALSE((reason = codecs::ReadWmf(bytes, 0, img).message()).empty());
        EXPECT_FALSE(reason.empty());
        expectEmpty(img);
    }
}

}  // namespace

namespace {

// libwmf's own converter, as RGBA; nullopt without it.
std::optional<Rgba> wmf2gdRgba(const fs::path& file) {
    if (runQuietly("wmf2gd --version") != 0) return std::nullopt;
    const fs::path png = file.string() + ".wmf2gd.png";
    if (runQuietly("wmf2gd -o " + shellQuote(png) + " " + shellQuote(file)) != 0)
        return std::nullopt;
    return pilRgba(png);
}

RGBQUAD colourAt(const Rgba& r, double fx, double fy) {
    const int x = int(fx * r.width), y = int(fy * r.height);
    const uint8_t* p = &r.bytes[(size_t(y) * r.width + x) * 4];
    return MakeRgb(p[0], p[1], p[2]);
}

// Records as a drawing program writes them: anisotropic mapping, a window origin away from 0,
// a font record, and filled polygons covering only part of the frame.
std::vector<uint8_t> drawingBody(int16_t orgX, int16_t orgY, int16_t extX, int16_t extY) {
    std::vector<uint8_t> v;
    auto X = [&](double f) { return int16_t(orgX + f * extX); };
    auto Y = [&](double f) { return int16_t(orgY + f * extY); };
    wmfRecord(v, 0x0103, {8});                // SetMapMode: anisotropic
    wmfRecord(v, 0x020B, {orgY, orgX});       // SetWindowOrg
    wmfRecord(v, 0x020C, {extY, extX});       // SetWindowExt
    wmfRecord(v, 0x02FC, {0, 0x00FF, 0, 0});  // brush 0: solid red
    wmfRecord(v, 0x012D, {0});
    wmfRecord(v, 0x02FA, {5, 0, 0, 0, 0});  // pen 1: null
    wmfRecord(v, 0x012D, {1});
    wmfRecord(v, 0x02FB,
              {-240, 0, 0, 0, 400, 0, 0, 0, 0, 'A' | ('r' << 8), 'i' | ('a' << 8), 'l'});  // font 2
    wmfRecord(v, 0x012D, {2});
    wmfRecord(v, 0x0324, {4, X(0), Y(0), X(0.5), Y(0), X(0.5), Y(1), X(0), Y(1)});  // left half red
    wmfRecord(v, 0x02FC, {0, 0, 0x00FF, 0});  // brush 3: solid blue
    wmfRecord(v, 0x012D, {3});
    wmfRecord(v, 0x0324,
              {4, X(0.5), Y(0.5), X(1), Y(0.5), X(1), Y(1), X(0.5), Y(1)});  // bottom right blue
    wmfRecord(v, 0x0000, {});
    return v;
}

std::vector<uint8_t> placeableAt(const std::vector<uint8_t>& body, int16_t l, int16_t t, int16_t r,
                                 int16_t b, uint16_t inch) {
    auto v = wmfFile(body, true, inch, 0, 0);
    const int16_t box[4] = {l, t, r, b};
    for (int i = 0; i < 4; ++i) {
        v[6 + 2 * i] = uint8_t(box[i]);
        v[7 + 2 * i] = uint8_t(uint16_t(box[i]) >> 8);
    }
    uint16_t sum = 0;
    for (size_t i = 0; i < 20; i += 2) sum ^= uint16_t(v[i] | (v[i + 1] << 8));
    v[20] = uint8_t(sum);
    v[21] = uint8_t(sum >> 8);
    return v;
}

}  // namespace

// Drawings as a vector editor exports them, at 1200 units per inch with the window origin at
// the box's corner: drawn, in the right places, as libwmf's own converter draws them.
TEST(Metafile, PlaceableDrawingWithWindowOriginAsLibwmfDrawsIt) {
    struct Case {
        const char* name;
        int16_t left, top;
    } cases[] = {
        {"origin_at_zero", 0, 0}, {"origin_away", 100, 50}, {"origin_negative", -600, -300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto f = placeableAt(drawingBody(c.left, c.top, 2400, 1200), c.left, c.top,
                                   int16_t(c.left + 2400), int16_t(c.top + 1200), 1200);
        TempDir dir;
        const auto file = dir / "drawing.wmf";
        writeFile(file, f);
        CxImage img;
        ASSERT_TRUE(img.Load(file.string(), 10)) << img.GetLastError();
        EXPECT_EQ(img.GetWidth(), 192);  // 2 x 1 inches at 96 dpi
        EXPECT_EQ(img.GetHeight(), 96);
        const Rgba ours = pictureRgba(img);
        const RGBQUAD red = MakeRgb(255, 0, 0), blue = MakeRgb(0, 0, 255),
                      white = MakeRgb(255, 255, 255);
        EXPECT_EQ(colourAt(ours, 0.25, 0.5), red);
        EXPECT_EQ(colourAt(ours, 0.75, 0.75), blue);
        EXPECT_EQ(colourAt(ours, 0.75, 0.25), white);
        const auto ref = wmf2gdRgba(file);
        if (!ref) continue;
        for (double fx : {0.1, 0.3, 0.6, 0.9})
            for (double fy : {0.1, 0.4, 0.6, 0.9})
                EXPECT_EQ(colourAt(ours, fx, fy), colourAt(*ref, fx, fy)) << fx << "," << fy;
    }
}

// Without a placeable header the size comes from libwmf's reading of the window, also when
// the window is far larger than any picture the program makes.
TEST(Metafile, StandardWmfWithLargeWindowSizedAsLibwmfSizesIt) {
    const auto f = wmfFile(drawingBody(0, 0, 5288, 1640), false, 0, 0, 0);
    TempDir dir;
    const auto file = dir / "large-window.wmf";
    writeFile(file, f);
    CxImage img;
    ASSERT_TRUE(img.Load(file.string(), 10)) << img.GetLastError();
    EXPECT_GT(img.GetWidth(), 1);
    EXPECT_LE(img.GetWidth(), 1000);
    const Rgba ours = pictureRgba(img);
    EXPECT_EQ(colourAt(ours, 0.25, 0.5), MakeRgb(255, 0, 0));
    EXPECT_EQ(colourAt(ours, 0.75, 0.75), MakeRgb(0, 0, 255));
    const auto ref = wmf2gdRgba(file);
    if (!ref) return;
    EXPECT_EQ(img.GetWidth(), ref->width);
    EXPECT_EQ(img.GetHeight(), ref->height);
    EXPECT_EQ(colourAt(*ref, 0.25, 0.5), MakeRgb(255, 0, 0));
}

// A drawing program's EMF: anisotropic mapping with a 1 x 1 window and no viewport extent
// (the device default of 1 x 1 applies), drawn at negative y while the frame starts at 0.
TEST(Metafile, EmfWithDefaultViewportDrawnAboveItsFrame) {
    const auto u = [](int32_t v) { return uint32_t(v); };
    std::vector<uint8_t> body;
    emfRecord(body, 17, {8});     // SetMapMode: anisotropic
    emfRecord(body, 9, {1, 1});   // SetWindowExtEx
    emfRecord(body, 10, {0, 0});  // SetWindowOrgEx
    emfRecord(body, 37, {0x80000008});
    emfRecord(body, 39, {1, 0, 0x000000FF, 0});  // red
    emfRecord(body, 37, {1});
    emfRecord(body, 43, {0, u(-100), 100, 0});
    emfRecord(body, 39, {2, 0, 0x00FF0000, 0});  // blue
    emfRecord(body, 37, {2});
    emfRecord(body, 43, {100, u(-50), 200, 0});
    const auto f = emfWithBody(5292, 2646, body, {0, -100, 200, 0});
    CxImage img;
    std::string reason;
    ASSERT_TRUE((reason = codecs::ReadWmf(f, 0, img).message()).empty()) << reason;
    EXPECT_EQ(img.GetWidth(), 200);
    EXPECT_EQ(img.GetHeight(), 100);
    const Rgba ours = pictureRgba(img);
    EXPECT_EQ(colourAt(ours, 0.25, 0.5), MakeRgb(255, 0, 0));
    EXPECT_EQ(colourAt(ours, 0.75, 0.75), MakeRgb(0, 0, 255));
    EXPECT_EQ(colourAt(ours, 0.75, 0.25), MakeRgb(255, 255, 255));
}
