// SPDX-License-Identifier: GPL-2.0-or-later
// The SWF builder: its movie parsed field by field here, and decoded by FFmpeg's SWF reader.
#include "convert/swf_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "convert/media_tools.h"

namespace {

using namespace media_tools;

// Reads a byte vector as a stream of bits, highest bit of each byte first, with byte-aligned reads
// on top. It holds a pointer to the vector, so the bytes must outlive the reader; the pointer (not
// a reference) also lets parseMovie assign a new reader over an old one to jump ahead.
class BitReader {
  public:
    BitReader(const std::vector<uint8_t>& bytes, size_t pos) : m_bytes(&bytes), m_pos(pos) {}
    uint32_t bits(int count) {
        uint32_t v = 0;
        for (int i = 0; i < count; ++i) {
            // Past the end the read gives 0, dropping bits already gathered, and sets a flag that
            // later reads never clear. Parsing can therefore run on without a check at each field,
            // as long as the loops and the caller test overrun().
            if (m_pos >= m_bytes->size()) {
                m_overrun = true;
                return 0;
            }
            // Each new bit enters at the bottom: from the byte 0x78 (01111000), bits(5) gives
            // 01111 = 15 and leaves m_bit at 5, so the next read starts with the last three bits.
            v = (v << 1) | (((*m_bytes)[m_pos] >> (7 - m_bit)) & 1u);
            if (++m_bit == 8) {
                m_bit = 0;
                ++m_pos;
            }
        }
        return v;
    }
    int32_t signedBits(int count) {
        // Zero-width fields do occur (the tests expect translateBits to be 0), and without this
        // return the shift below would be by -1, which is undefined.
        if (count == 0) return 0;
        const uint32_t v = bits(count);
        const uint32_t sign = 1u << (count - 1);
        // Sign extension without a branch: for three bits 110, v is 6 and sign is 4, so 6 ^ 4 = 2
        // and 2 - 4 = -2. For 010 it is 2 ^ 4 = 6 and 6 - 4 = 2.
        return static_cast<int32_t>((v ^ sign) - sign);
    }
    void align() {
        // Moves on only from inside a byte; at a byte boundary nothing is skipped, so calling it
        // twice is harmless.
        if (m_bit) {
            m_bit = 0;
            ++m_pos;
        }
    }
    uint32_t u8() {
        align();
        return bits(8);
    }
    uint32_t u16() { return u8() | (u8() << 8); }
    uint32_t u32() { return u16() | (u16() << 16); }
    size_t pos() const { return m_pos; }
    bool overrun() const { return m_overrun; }

  private:
    const std::vector<uint8_t>* m_bytes;
    size_t m_pos;
    int m_bit = 0;
    bool m_overrun = false;
};

struct Rect {
    int32_t xMin, xMax, yMin, yMax;
};

Rect readRect(BitReader& in) {
    const int n = static_cast<int>(in.bits(5));
    // The four reads must happen in field order. Braces guarantee evaluation from left to right,
    // which a function call's arguments would not.
    Rect r{in.signedBits(n), in.signedBits(n), in.signedBits(n), in.signedBits(n)};
    in.align();
    return r;
}

// A tag records where its body lies, not the bytes, so it is of use only together with the vector
// that was parsed.
struct Tag {
    uint16_t code;
    size_t offset;  // of the body
    size_t length;
};

struct Movie {
    std::string signature;
    int version = 0;
    uint32_t length = 0;
    Rect frame{};
    uint16_t rate = 0;
    uint16_t frameCount = 0;
    std::vector<Tag> tags;
};

// Gives nothing for a file too short for its header or a tag that runs past the end. A movie
// without a closing tag 0 is still returned, so tests that care must look at the list of codes.
std::optional<Movie> parseMovie(const std::vector<uint8_t>& bytes) {
    // Covers the direct reads of the signature and version below, which have no bounds check of
    // their own.
    if (bytes.size() < 12) return std::nullopt;
    Movie movie;
    movie.signature.assign(bytes.begin(), bytes.begin() + 3);
    movie.version = bytes[3];
    BitReader in(bytes, 4);
    movie.length = in.u32();
    movie.frame = readRect(in);
    movie.rate = static_cast<uint16_t>(in.u16());
    movie.frameCount = static_cast<uint16_t>(in.u16());
    while (!in.overrun() && in.pos() < bytes.size()) {
        const uint32_t head = in.u16();
        size_t length = head & 0x3f;
        // The low six bits hold the length, and all ones means that a 32-bit length follows. A
        // head of 0x0043 is code 1 with 3 bytes; 0x057F is code 21 with its length in the next
        // four bytes. The body's offset is taken after this read, so it is right for both forms.
        if (length == 0x3f) length = in.u32();
        const Tag tag{static_cast<uint16_t>(head >> 6), in.pos(), length};
        if (tag.offset + length > bytes.size()) return std::nullopt;
        movie.tags.push_back(tag);
        // Code 0 closes the movie. Bytes after it are not looked at here; the first test compares
        // the end of this tag with the file size instead.
        if (tag.code == 0) break;
        in = BitReader(bytes, tag.offset + length);
    }
    if (in.overrun()) return std::nullopt;
    return movie;
}

// No bounds check: the caller must know that both at and at + 1 are inside the vector.
uint16_t le16(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// Most defaults are values a good shape does not have (fillType -1, rotates true, ended false), so
// when parseShape gives up early the untouched fields fail the test. onlyStraightAxisEdges starts
// true and proves something only together with ended.
struct ShapeFacts {
    uint16_t id = 0;
    Rect bounds{};
    int fillType = -1;
    uint16_t bitmapId = 0;
    int32_t scaleX = 0, scaleY = 0;
    bool rotates = true;
    int translateBits = -1;
    std::vector<std::pair<int64_t, int64_t>> path;  // the pen's positions, from the move on
    bool fill1Set = false;
    bool onlyStraightAxisEdges = true;
    bool ended = false;
};

// Understands just the one form of shape the tests expect: a single bitmap fill, no rotation, no
// line styles. At anything else it returns the facts gathered so far, leaving ended false.
ShapeFacts parseShape(const std::vector<uint8_t>& bytes, const Tag& tag) {
    ShapeFacts s;
    BitReader in(bytes, tag.offset);
    s.id = static_cast<uint16_t>(in.u16());
    s.bounds = readRect(in);
    if (in.u8() != 1) return s;
    s.fillType = static_cast<int>(in.u8());
    s.bitmapId = static_cast<uint16_t>(in.u16());
    // The scale is optional in the matrix; without it scaleX and scaleY stay 0, which the tests do
    // not accept. Values are 16.16 fixed point.
    if (in.bits(1)) {
        const int n = static_cast<int>(in.bits(5));
        s.scaleX = in.signedBits(n);
        s.scaleY = in.signedBits(n);
    }
    s.rotates = in.bits(1) != 0;
    if (s.rotates) return s;
    s.translateBits = static_cast<int>(in.bits(5));
    // The two offsets are not kept, but their bits must be consumed or all that follows would be
    // read from the wrong place.
    in.signedBits(s.translateBits);
    in.signedBits(s.translateBits);
    in.align();
    if (in.u8() != 0) return s;  // line styles
    // These give the width in bits of every fill and line index in the records below.
    const int fillBits = static_cast<int>(in.bits(4));
    const int lineBits = static_cast<int>(in.bits(4));
    int64_t x = 0, y = 0;
    // The second limit keeps a shape without an end record from being read on into the next tag.
    while (!in.overrun() && in.pos() < tag.offset + tag.length) {
        if (in.bits(1) == 0) {
            const uint32_t flags = in.bits(5);
            // A record that starts with a 0 bit changes state. Five clear flags mean the end of
            // the shape; otherwise each set flag adds a field, and the fields must be read in the
            // order move, fill 0, fill 1, line.
            if (flags == 0) {
                s.ended = true;
                break;
            }
            if (flags & 0x10) return s;  // new styles: not expected
            if (flags & 0x01) {
                const int n = static_cast<int>(in.bits(5));
                // A move gives an absolute position, while the edges below add to it. It also
                // restarts the path, so only the last outline is kept.
                x = in.signedBits(n);
                y = in.signedBits(n);
                s.path = {{x, y}};
            }
            if (flags & 0x02) in.bits(fillBits);
            if (flags & 0x04) s.fill1Set = in.bits(fillBits) == 1;
            if (flags & 0x08) in.bits(lineBits);
        } else {
            if (in.bits(1) == 0) {
                s.onlyStraightAxisEdges = false;
                return s;
            }
            // The four-bit field holds the width less 2, so deltas have 2 to 17 bits and one edge
            // reaches at most 65535 twips. A longer side needs several records.
            const int n = static_cast<int>(in.bits(4)) + 2;
            // A set bit here means both deltas are present. Otherwise one more bit chooses between
            // a vertical edge (1) and a horizontal one (0), with a single delta.
            if (in.bits(1)) {
                s.onlyStraightAxisEdges = false;
                x += in.signedBits(n);
                y += in.signedBits(n);
            } else if (in.bits(1)) {
                y += in.signedBits(n);
            } else {
                x += in.signedBits(n);
            }
            s.path.emplace_back(x, y);
        }
    }
    return s;
}

// The names have to match those makeFrames gives its files: temp000.jpg, temp001.jpg and so on.
std::vector<std::string> jpegNames(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "temp%03d.jpg", i);
        names.push_back(name);
    }
    return names;
}

// Turns the names into the array of C strings that Vastrel takes. The pointers borrow from names,
// which outlives the call; an empty list passes a count of 0.
int build(const fs::path& out, const std::vector<std::string>& names, double rate, int width,
          int height, const fs::path& baseDir, std::string* error = nullptr) {
    std::vector<const char*> pointers;
    for (const std::string& n : names) pointers.push_back(n.c_str());
    return Vastrel(out.c_str(), static_cast<int>(names.size()), rate, width, height,
                   pointers.data(), baseDir, error);
}

class SwfBuilder : public testing::Test {
  protected:
    TempDir dir;
};

TEST_F(SwfBuilder, OneBitmapShapeAndFramePerPicture) {
    const int width = 64, height = 48, count = 3;
    ASSERT_TRUE(makeFrames(dir.path(), "jpg", count, width, height));
    const std::vector<std::string> names = jpegNames(count);
    // Read before the build, so that the comparison after it shows the source files were left
    // unchanged.
    std::vector<std::vector<uint8_t>> jpegs;
    for (const std::string& n : names) jpegs.push_back(readFile(dir / n));

    const fs::path out = dir / "movie.swf";
    std::string error;
    ASSERT_EQ(0, build(out, names, 15.0, width, height, dir.path(), &error)) << error;
    for (int k = 0; k < count; ++k) EXPECT_EQ(jpegs[k], readFile(dir / names[k])) << "only read";

    const std::vector<uint8_t> bytes = readFile(out);
    const std::optional<Movie> movie = parseMovie(bytes);
    ASSERT_TRUE(movie);
    EXPECT_EQ("FWS", movie->signature);
    EXPECT_EQ(6, movie->version);
    EXPECT_EQ(bytes.size(), movie->length);
    EXPECT_EQ(0, movie->frame.xMin);
    // The frame is in twips, 20 to a pixel: 64 x 48 pixels become 1280 x 960.
    EXPECT_EQ(width * 20, movie->frame.xMax);
    EXPECT_EQ(0, movie->frame.yMin);
    EXPECT_EQ(height * 20, movie->frame.yMax);
    EXPECT_EQ(15 << 8, movie->rate);
    EXPECT_EQ(count, movie->frameCount);

    std::vector<uint16_t> codes;
    for (const Tag& t : movie->tags) codes.push_back(t.code);
    // One leading tag, four per picture and the closing 0: 14 tags for three pictures. The loop
    // below finds its tags by position, so a mismatch has to stop the test here.
    std::vector<uint16_t> expected{9};
    for (int k = 0; k < count; ++k)
        for (uint16_t code : {21, 2, 26, 1}) expected.push_back(code);
    expected.push_back(0);
    ASSERT_EQ(expected, codes);
    EXPECT_EQ(bytes.size(), movie->tags.back().offset + movie->tags.back().length);

    for (int k = 0; k < count; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        // After the leading tag, picture k owns tags 1 + 4k to 4 + 4k; for k = 2 the bitmap, shape
        // and placement are tags 9, 10 and 11.
        const Tag& bitmap = movie->tags[1 + 4 * k];
        const Tag& shape = movie->tags[2 + 4 * k];
        const Tag& place = movie->tags[3 + 4 * k];
        const uint16_t bitmapId = le16(bytes, bitmap.offset);
        // The body is a two-byte id and then the file. This must be an ASSERT, since the memcmp
        // below relies on the length to stay inside the tag.
        ASSERT_EQ(jpegs[k].size() + 2, bitmap.length);
        EXPECT_EQ(0, std::memcmp(&bytes[bitmap.offset + 2], jpegs[k].data(), jpegs[k].size()))
            << "the JPEG file as it is";

        const ShapeFacts s = parseShape(bytes, shape);
        EXPECT_NE(bitmapId, s.id);
        EXPECT_EQ(0x41, s.fillType) << "clipped bitmap fill";
        EXPECT_EQ(bitmapId, s.bitmapId);
        // 20 in 16.16 fixed point: one bitmap pixel covers 20 twips, which is one pixel of the
        // movie.
        EXPECT_EQ(20 << 16, s.scaleX);
        EXPECT_EQ(20 << 16, s.scaleY);
        EXPECT_FALSE(s.rotates);
        EXPECT_EQ(0, s.translateBits);
        EXPECT_EQ(width * 20, s.bounds.xMax);
        EXPECT_EQ(height * 20, s.bounds.yMax);
        EXPECT_TRUE(s.fill1Set);
        EXPECT_TRUE(s.ended);
        // The outline runs clockwise with y pointing down and returns to its start, so the inside
        // lies to the right of each edge, the side that fill 1 paints.
        const std::vector<std::pair<int64_t, int64_t>> corners{
            {0, 0}, {width * 20, 0}, {width * 20, height * 20}, {0, height * 20}, {0, 0}};
        EXPECT_EQ(corners, s.path);

        ASSERT_EQ(6u, place.length);  // flags, depth, character, identity matrix
        EXPECT_EQ(k == 0 ? 0x06 : 0x07, bytes[place.offset]) << "place, then move-and-replace";
        EXPECT_EQ(1, le16(bytes, place.offset + 1)) << "depth";
        EXPECT_EQ(s.id, le16(bytes, place.offset + 3));
        for (int j = 0; j < k; ++j) {  // ids never reused
            EXPECT_NE(bitmapId, le16(bytes, movie->tags[1 + 4 * j].offset));
            EXPECT_NE(s.id, le16(bytes, movie->tags[2 + 4 * j].offset));
        }
    }

    // FFmpeg's SWF reader hands the bitmaps out as MJPEG frames: the very pictures of the files.
    auto probe = probeVideo(out);
    EXPECT_EQ("mjpeg", probe["codec_name"]);
    EXPECT_EQ(std::to_string(width), probe["width"]);
    EXPECT_EQ(std::to_string(height), probe["height"]);
    EXPECT_EQ(std::to_string(count), probe["nb_read_frames"]);
    const std::string decoded = decodeFrames(out, "rgb24");
    std::string direct;
    for (const std::string& n : names) direct += decodeFrames(dir / n, "rgb24");
    // Without this check, two failed decodes that both gave empty strings would compare equal
    // below. Three frames of 64 x 48 in RGB are 27648 bytes.
    ASSERT_EQ(static_cast<size_t>(count) * width * height * 3, direct.size());
    EXPECT_TRUE(decoded == direct);
}

TEST_F(SwfBuilder, RateHeldInEightPointEightFixedPoint) {
    ASSERT_TRUE(makeFrames(dir.path(), "jpg", 1, 8, 8));
    // The rate is rounded to the nearest 1/256, not cut off: 0.01 * 256 = 2.56 gives 3, and 0.976
    // * 256 = 249.86 gives 250, while 0.97 * 256 = 248.32 gives 248. The float casts feed in the
    // slightly inexact values a float rate would have.
    const std::pair<double, uint16_t> cases[] = {
        {15, 0x0F00},
        {static_cast<float>(29.97), (29 << 8) + 248},
        {0.5, 0x0080},
        {60, 0x3C00},
        {12.5, 0x0C80},
        {static_cast<float>(0.01), 3},
        {static_cast<float>(23.976), (23 << 8) + 250},
    };
    for (const auto& [rate, fixed] : cases) {
        SCOPED_TRACE(rate);
        const fs::path out = dir / "rate.swf";
        ASSERT_EQ(0, build(out, jpegNames(1), rate, 8, 8, dir.path()));
        const std::optional<Movie> movie = parseMovie(readFile(out));
        ASSERT_TRUE(movie);
        EXPECT_EQ(fixed, movie->rate);
    }
}

// 3277 pixels are 65540 twips, the first width that no longer fits in one edge, and 16384 pixels
// are 327680 twips, which need at least six. The 1 x 1 movie covers the short end. The picture
// stays 8 x 8 throughout, so the outline must follow the size passed in.
TEST_F(SwfBuilder, EdgesLongerThanOneRecordAreSplit) {
    ASSERT_TRUE(makeFrames(dir.path(), "jpg", 1, 8, 8));
    // 4000 pixels = 80000 twips, past the 17-bit delta of one edge record.
    for (auto [width, height] : {std::pair{4000, 3}, std::pair{1, 1}, std::pair{3277, 16384}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const fs::path out = dir / "wide.swf";
        ASSERT_EQ(0, build(out, jpegNames(1), 15, width, height, dir.path()));
        const std::vector<uint8_t> bytes = readFile(out);
        const std::optional<Movie> movie = parseMovie(bytes);
        ASSERT_TRUE(movie);
        EXPECT_EQ(width * 20, movie->frame.xMax);
        EXPECT_EQ(height * 20, movie->frame.yMax);
        const ShapeFacts s = parseShape(bytes, movie->tags[2]);
        // Checked before the edge flag, which is also true for a shape that was abandoned before
        // its first edge.
        ASSERT_TRUE(s.ended);
        ASSERT_TRUE(s.onlyStraightAxisEdges);
        // An unsplit rectangle has five positions; each split adds one more.
        ASSERT_GE(s.path.size(), 5u);
        EXPECT_EQ((std::pair<int64_t, int64_t>{0, 0}), s.path.front());
        EXPECT_EQ((std::pair<int64_t, int64_t>{0, 0}), s.path.back());
        // No position below 0 and maxima equal to the size in twips show that the pieces of a
        // split side add up to exactly its length.
        int64_t maxX = 0, maxY = 0;
        for (auto [x, y] : s.path) {
            EXPECT_GE(x, 0);
            EXPECT_GE(y, 0);
            maxX = std::max(maxX, x);
            maxY = std::max(maxY, y);
        }
        EXPECT_EQ(width * 20, maxX);
        EXPECT_EQ(height * 20, maxY);
    }
}

TEST_F(SwfBuilder, BadCallsAndFrameFilesFailWithAReason) {
    ASSERT_TRUE(makeFrames(dir.path(), "jpg", 2, 16, 16));
    ASSERT_TRUE(makeFrames(dir.path(), "gif", 1, 16, 16));
    const std::vector<uint8_t> jpeg = readFile(dir / "temp000.jpg");
    writeFile(dir / "soi-only.jpg", {0xFF, 0xD8, 0xFF, 0xD9});
    writeFile(dir / "cut.jpg", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 30));
    writeFile(dir / "empty.jpg", {});
    // A JPEG frame header claiming 65535 x 65535.
    writeFile(dir / "huge.jpg", {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0xFF, 0xFF, 0xFF, 0xFF, 1, 1,
                                 0x11, 0, 0xFF, 0xD9});

    const fs::path out = dir / "bad.swf";
    // reasonMentions is text the error must contain, such as the name of the offending file, so
    // that a failure for some other reason does not pass.
    struct Case {
        const char* what;
        std::vector<std::string> names;
        double rate;
        int width, height;
        fs::path output;
        const char* reasonMentions;
    };
    // The first two cases begin with a good picture, so the failure comes at a later frame. Rate
    // 256 is the first whole number 8.8 cannot hold: 256 * 256 = 65536 is one more than 16 bits
    // allow.
    const Case cases[] = {
        {"missing frame file",
         {"temp000.jpg", "temp009.jpg", "temp001.jpg"},
         15,
         16,
         16,
         out,
         "temp009.jpg"},
        {"a GIF, not a JPEG", {"temp000.jpg", "temp000.gif"}, 15, 16, 16, out, "temp000.gif"},
        {"markers only", {"soi-only.jpg"}, 15, 16, 16, out, "soi-only.jpg"},
        {"cut short", {"cut.jpg"}, 15, 16, 16, out, "cut.jpg"},
        {"empty file", {"empty.jpg"}, 15, 16, 16, out, "empty.jpg"},
        {"absurd picture size", {"huge.jpg"}, 15, 16, 16, out, "huge.jpg"},
        {"no frames", {}, 15, 16, 16, out, "frame count"},
        {"rate zero", {"temp000.jpg"}, 0, 16, 16, out, "rate"},
        {"rate too high for 8.8", {"temp000.jpg"}, 256, 16, 16, out, "rate"},
        {"width zero", {"temp000.jpg"}, 15, 0, 16, out, "size"},
        {"output folder missing", {"temp000.jpg"}, 15, 16, 16, dir / "none" / "x.swf", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_NE(0, build(c.output, c.names, c.rate, c.width, c.height, dir.path(), &error));
        EXPECT_NE(std::string::npos, error.find(c.reasonMentions)) << error;
        // Most cases share one output path, so a file left behind shows up in the case that made
        // it and would also fail those after it.
        EXPECT_FALSE(fs::exists(c.output)) << "no half-written movie left behind";
    }
    EXPECT_EQ(jpeg, readFile(dir / "temp000.jpg"));
    const char* nullName[] = {nullptr};
    EXPECT_NE(0, Vastrel(out.c_str(), 1, 15, 16, 16, nullName, dir.path()));
    // Both the output path and the name are null here, so refusing either one satisfies the check.
    EXPECT_NE(0, Vastrel(nullptr, 1, 15, 16, 16, nullName, dir.path()));
}

}  // namespace

namespace {

// The code of a failure tells its kind; the message is the one the entry point hands out.
TEST_F(SwfBuilder, FailuresCarryACodeOfTheirKind) {
    ASSERT_TRUE(makeFrames(dir.path(), "jpg", 1, 16, 16));
    ASSERT_TRUE(makeFrames(dir.path(), "gif", 1, 16, 16));
    const std::vector<uint8_t> jpeg = readFile(dir / "temp000.jpg");
    writeFile(dir / "cut.jpg", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 30));
    writeFile(dir / "huge.jpg", {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0xFF, 0xFF, 0xFF, 0xFF, 1, 1,
                                 0x11, 0, 0xFF, 0xD9});
    using tessaline::ErrorCode;
    const fs::path out = dir / "coded.swf";
    // The frame count is a field of its own so that 0 can be tried with a names array that is
    // otherwise valid.
    struct Case {
        const char* name;
        int frameCount;
        fs::path output;
        ErrorCode code;
    } cases[] = {
        {"temp007.jpg", 1, out, ErrorCode::kIo},
        {"temp000.gif", 1, out, ErrorCode::kNotThisFormat},
        {"cut.jpg", 1, out, ErrorCode::kDamaged},
        {"huge.jpg", 1, out, ErrorCode::kTooLarge},
        {"temp000.jpg", 0, out, ErrorCode::kUnsupported},
        {"temp000.jpg", 1, dir / "none" / "x.swf", ErrorCode::kIo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const char* names[] = {c.name};
        // Each case runs twice on the same input, first for the status and then through Vastrel,
        // which must return 1 and hand out the identical message.
        const tessaline::Status status =
            BuildSwfFromJpegs(c.output.c_str(), c.frameCount, 15, 16, 16, names, dir.path());
        EXPECT_EQ(c.code, status.code()) << status.message();
        // With a start position of 0, rfind can match only at the very beginning, so this tests
        // that the message starts with the prefix.
        EXPECT_EQ(0u, status.message().rfind("swf: ", 0)) << status.message();
        std::string error;
        EXPECT_EQ(1,
                  Vastrel(c.output.c_str(), c.frameCount, 15, 16, 16, names, dir.path(), &error));
        EXPECT_EQ(status.message(), error);
        EXPECT_FALSE(fs::exists(c.output));
    }
    // The counterpart to the failures: a good call gives an ok status with an empty message. The
    // cases above left no file at this path, so the one found at the end comes from this call.
    const char* names[] = {"temp000.jpg"};
    const tessaline::Status made = BuildSwfFromJpegs(out.c_str(), 1, 15, 16, 16, names, dir.path());
    EXPECT_TRUE(made.ok()) << made.message();
    EXPECT_TRUE(made.message().empty());
    EXPECT_TRUE(fs::exists(out));
}

}  // namespace
