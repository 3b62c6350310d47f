// SPDX-License-Identifier: GPL-2.0-or-later
// CAviWriter end to end: files written through libavformat, read back with ffprobe/ffmpeg and
// with a RIFF walk of our own.
#include "convert/avi_writer.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <ostream>
#include <sstream>

#include "convert/media_tools.h"
#include "support/avi_choice.h"

namespace {

using namespace media_tools;
using testsupport::chooseAviCodec;

// Rounds the three bytes per pixel up to the next multiple of four, as DIB rows need. Width 321
// gives 963 bytes and a stride of 964; width 320 gives 960 and needs no padding.
uint32_t rowStride(int width) {
    return (static_cast<uint32_t>(width) * 3 + 3) / 4 * 4;
}

// The 24-bit header used both to open a stream and to head each bitmap from makeDib, so a frame
// matches its stream as long as both get the same width and height. The positive height marks the
// rows as bottom-up.
BITMAPINFOHEADER streamFormat(int width, int height) {
    BITMAPINFOHEADER head;
    head.biSize = 40;
    head.biWidth = width;
    head.biHeight = height;
    head.biPlanes = 1;
    head.biBitCount = 24;
    head.biSizeImage = rowStride(width) * static_cast<uint32_t>(height);
    return head;
}

// A packed bottom-up DIB. Smooth gradients keep lossy codecs close to the input, and the
// green channel climbs from the bottom row to the top row, so a picture upside down is far off.
std::vector<uint8_t> makeDib(int width, int height, int frame) {
    // The result is one block, header first and pixels straight after it. The buffer starts
    // zeroed, so the padding bytes at the end of each row are 0.
    const BITMAPINFOHEADER head = streamFormat(width, height);
    std::vector<uint8_t> dib(sizeof head + head.biSizeImage, 0);
    std::memcpy(dib.data(), &head, sizeof head);
    for (int y = 0; y < height; ++y) {  // y = 0 is the bottom row
        uint8_t* row = dib.data() + sizeof head + static_cast<size_t>(y) * rowStride(width);
        for (int x = 0; x < width; ++x) {
            // Blue runs from 0 at the left column to 255 at the right one. The max() keeps a
            // picture one pixel wide or high from dividing by zero.
            row[3 * x + 0] = static_cast<uint8_t>(x * 255 / std::max(width - 1, 1));
            row[3 * x + 1] = static_cast<uint8_t>(y * 255 / std::max(height - 1, 1));
            // Red is flat within a frame and tells the frames apart: 40, 100, 160 and 220 for
            // frames 0 to 3, so a lost or swapped frame shows up as a large difference.
            row[3 * x + 2] = static_cast<uint8_t>(40 + 60 * frame);
        }
    }
    return dib;
}

// The DIB's pixels as a decoder hands them out: top row first, rows not padded.
std::string topDown(const std::vector<uint8_t>& dib, int width, int height) {
    // Output row t comes from stored row height - 1 - t, so at height 241 the first row copied is
    // row 240. Copying width * 3 bytes instead of the stride drops the padding.
    std::string rows;
    for (int t = 0; t < height; ++t) {
        const uint8_t* row =
            dib.data() + 40 + static_cast<size_t>(height - 1 - t) * rowStride(width);
        rows.append(reinterpret_cast<const char*>(row), static_cast<size_t>(width) * 3);
    }
    return rows;
}

// Averages the absolute difference over all bytes, colour channels mixed. Strings of different
// length, or empty ones, give 1e9, so a check for a small difference fails on them. The bytes pass
// through uint8_t because char may be signed, which would turn 200 into -56.
double meanDifference(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i])));
    return sum / static_cast<double>(a.size());
}

bool addDib(CAviWriter& writer, const std::vector<uint8_t>& dib) {
    return writer.AddFrame(dib.data(), dib.size());
}

// Returns one string per packet of the first video stream, in the order ffprobe prints them. Blank
// lines are dropped so that the size of the result is the packet count.
std::vector<std::string> packetFlags(const fs::path& file) {
    const CommandResult r =
        runCommand("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 " +
                   shellQuote(file));
    std::vector<std::string> flags;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) flags.push_back(line);
    return flags;
}

// Keeps the order of AvailableAviCodecs, which the check on the first name depends on.
std::vector<std::string> availableCodecNames() {
    std::vector<std::string> names;
    for (const AviCodecChoice& choice : AvailableAviCodecs()) names.push_back(choice.name);
    return names;
}

// ---- the codecs offered ------------------------------------------------------------------

TEST(AviCodecs, UncompressedFirstAndTheCommonCodecsPresent) {
    const std::vector<std::string> names = availableCodecNames();
    // Must stop the test here, as front() on an empty vector is undefined.
    ASSERT_FALSE(names.empty());
    EXPECT_EQ("uncompressed", names.front());
    for (const char* expected : {"mjpeg", "ffv1", "huffyuv", "mpeg4"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
    // H.264 depends on how libavcodec was built, so the check goes both ways: the name has to be
    // listed if the encoder exists and absent if it does not.
    const bool hasX264 = avcodec_find_encoder_by_name("libx264") != nullptr;
    EXPECT_EQ(hasX264, std::find(names.begin(), names.end(), "h264") != names.end());
    for (const AviCodecChoice& choice : AvailableAviCodecs())
        EXPECT_FALSE(choice.description.empty()) << choice.name;
}

// ---- every codec, end to end -------------------------------------------------------------

struct CodecCase {
    std::string codec;
    int width;
    int height;
};

// What a failing case prints for its parameter: its name, not its bytes.
void PrintTo(const CodecCase& c, std::ostream* os) {
    *os << c.codec << " " << c.width << "x" << c.height;
}

// The name becomes part of the test's name, where gtest takes letters, digits and underscores and
// wants no duplicates: "mjpeg_321x241", for example.
std::string caseName(const testing::TestParamInfo<CodecCase>& info) {
    return info.param.codec + "_" + std::to_string(info.param.width) + "x" +
           std::to_string(info.param.height);
}

// The list is built from the codecs this build offers, so a codec added to the writer is picked up
// without a change here. Each one runs at 320 x 240 and at 321 x 241.
std::vector<CodecCase> codecCases() {
    std::vector<CodecCase> cases;
    // 321 x 241: rows that need padding, and odd sizes for the 4:2:0 encoders.
    for (const std::string& codec : availableCodecNames())
        for (auto [w, h] : {std::pair{320, 240}, std::pair{321, 241}})
            cases.push_back({codec, w, h});
    return cases;
}

class AviCodecRoundTrip : public testing::TestWithParam<CodecCase> {};

// Writes three frames, one of a wrong size and a fourth good one, then reads the finished file
// back through ffprobe for its headers and through ffmpeg for its pixels. The four accepted
// bitmaps are kept in frames, so decoded picture k is compared with frames[k].
TEST_P(AviCodecRoundTrip, FramesOfOtherSizesRefusedAndTheRestPlayUpright) {
    const auto& [codec, width, height] = GetParam();
    TempDir dir;
    const fs::path file = dir / "movie.avi";
    std::vector<std::vector<uint8_t>> frames;
    {
        // The inner scope ends the writer's life before the file is read, because the movie is
        // complete only after that.
        CAviWriter writer(file.string());
        ASSERT_EQ(1,
                  writer.Open(chooseAviCodec(codec), streamFormat(width, height), AviRate{15, 1}))
            << writer.GetLastError();
        ASSERT_TRUE(writer.IsReady());
        for (int k = 0; k < 3; ++k) {
            frames.push_back(makeDib(width, height, k));
            EXPECT_TRUE(addDib(writer, frames.back())) << writer.GetLastError();
        }
        // One column wider than the stream. The refusal has to leave the writer ready and the
        // count at 3, and the next frame of the right size must still go in as number 4.
        EXPECT_FALSE(addDib(writer, makeDib(width + 1, height, 9)));
        EXPECT_TRUE(writer.IsReady());
        EXPECT_EQ(3, writer.GetFrameCount());
        frames.push_back(makeDib(width, height, 3));
        EXPECT_TRUE(addDib(writer, frames.back())) << writer.GetLastError();
        EXPECT_EQ(4, writer.GetFrameCount());
    }  // destruction completes the file

    // The codec and the four-character code a player picks its decoder by.
    static const std::map<std::string, std::pair<std::string, std::string>> kCodecs = {
        {"uncompressed", {"rawvideo", "[0][0][0][0]"}},
        {"mjpeg", {"mjpeg", "MJPG"}},
        {"ffv1", {"ffv1", "FFV1"}},
        {"huffyuv", {"huffyuv", "HFYU"}},
        {"mpeg4", {"mpeg4", "XVID"}},
        {"h264", {"h264", "H264"}}};
    // Probing starts once the writer is gone, so the headers read here are the final ones.
    auto probe = probeVideo(file);
    // at() throws for a codec without a row in kCodecs, so a codec newly offered by the writer
    // needs its name and tag added there.
    EXPECT_EQ(kCodecs.at(codec).first, probe["codec_name"]);
    EXPECT_EQ(kCodecs.at(codec).second, probe["codec_tag_string"]);
    EXPECT_EQ(std::to_string(width), probe["width"]);
    EXPECT_EQ(std::to_string(height), probe["height"]);
    EXPECT_EQ("15/1", probe["r_frame_rate"]);
    // Three frames before the refused one and one after it. A refused bitmap that had still
    // reached the file would make this 5.
    EXPECT_EQ("4", probe["nb_read_frames"]);

    const std::vector<std::string> flags = packetFlags(file);
    EXPECT_EQ(4u, flags.size());
    // ffprobe starts a packet's flags with K when it is a key frame. With key frames throughout, a
    // player can seek to any picture.
    for (const std::string& f : flags) EXPECT_EQ('K', f.front()) << "every frame a key frame";

    const std::string decoded = decodeFrames(file);
    // Three bytes per pixel with no row padding: 321 x 241 gives 232083 bytes, and the four frames
    // together 928332.
    const size_t frameBytes = static_cast<size_t>(width) * height * 3;
    // The size has to be right before the loop, since substr below cuts the output at multiples of
    // frameBytes.
    ASSERT_EQ(4 * frameBytes, decoded.size());
    // These three must give back the exact bytes; the others are allowed a small mean error.
    const bool lossless = codec == "uncompressed" || codec == "ffv1" || codec == "huffyuv";
    for (size_t k = 0; k < frames.size(); ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        const std::string expected = topDown(frames[k], width, height);
        const std::string got = decoded.substr(k * frameBytes, frameBytes);
        if (lossless) {
            // Compared inside EXPECT_TRUE so that a failure prints one mean difference and not two
            // strings of raw pixels.
            EXPECT_TRUE(got == expected) << "mean difference " << meanDifference(got, expected);
        } else {
            EXPECT_LT(meanDifference(got, expected), 4.0);
        }
        // Rebuilds the expected picture with its rows in reverse order, which is what a mix-up of
        // bottom-up and top-down would produce.
        std::string flipped;
        for (int t = height - 1; t >= 0; --t)
            flipped +=
                expected.substr(static_cast<size_t>(t) * width * 3, static_cast<size_t>(width) * 3);
        // The green ramp differs from its own mirror image by about 128 on average, while blue and
        // red do not change with the row. Over three channels that is about 42.7, just above the
        // limit of 40, so a change to the gradients in makeDib must keep this margin.
        EXPECT_GT(meanDifference(got, flipped), 40.0) << "picture upside down";
    }
}

// Runs the test once for each entry of codecCases, with caseName giving the readable suffix.
INSTANTIATE_TEST_SUITE_P(EveryCodec, AviCodecRoundTrip, testing::ValuesIn(codecCases()), caseName);

// ---- the uncompressed file as a DIB reader sees it ---------------------------------------

struct RiffChunk {
    // Four characters for a plain chunk. A list carries its type too, such as "LIST:movi", so it
    // can be found by what it holds.
    std::string id;
    // Counted from the start of the file, and for a list from just after its type.
    size_t offset;  // of the data
    size_t size;
};

// Every chunk of a RIFF file in file order, lists opened (their own entry names the list type).
void walkRiff(const std::vector<uint8_t>& bytes, size_t begin, size_t end,
              std::vector<RiffChunk>& chunks) {
    // Walks the chunks between begin and end, and calls itself for the inside of each list.
    // Results are appended to the caller's vector, so one vector collects all levels.
    size_t pos = begin;
    // Eight bytes are the smallest chunk: a four-byte id and a four-byte size.
    while (pos + 8 <= end) {
        const std::string id(reinterpret_cast<const char*>(&bytes[pos]), 4);
        uint32_t size;
        // Copied with memcpy because a chunk may start at an address not aligned for a uint32_t.
        std::memcpy(&size, &bytes[pos + 4], 4);
        // A chunk that claims to run past its parent ends the walk of this level, so a truncated
        // file yields fewer chunks and no read beyond the buffer.
        if (pos + 8 + size > end) break;
        // A list needs four bytes for its type. Without the size check, size - 4 would wrap round
        // to a huge number.
        if ((id == "RIFF" || id == "LIST") && size >= 4) {
            // The list is entered before its children are walked, which keeps the vector in file
            // order.
            chunks.push_back(
                {id + ":" + std::string(reinterpret_cast<const char*>(&bytes[pos + 8]), 4),
                 pos + 12, size - 4});
            walkRiff(bytes, pos + 12, pos + 8 + size, chunks);
        } else {
            chunks.push_back({id, pos + 8, size});
        }
        // RIFF chunks start at even offsets, so an odd size is followed by one pad byte that the
        // size does not count. A chunk of 5 bytes moves pos by 8 + 5 + 1 = 14.
        pos += 8 + size + (size & 1);
    }
}

// Reads a number stored low byte first, on a host that uses the same byte order. The caller must
// make sure that four bytes exist at the offset.
uint32_t le32(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t v;
    std::memcpy(&v, &bytes[at], 4);
    return v;
}

// Looks at the stored bytes directly, because a decoder would hide how rows are ordered and
// padded. The stream header is checked first, then the bitmap header, then each row of both
// pictures.
TEST(AviUncompressed, StoresBottomUpRowsUnderAPositiveHeight) {
    const int width = 321, height = 241;  // rows padded from 963 to 964 bytes
    TempDir dir;
    const fs::path file = dir / "raw.avi";
    std::vector<std::vector<uint8_t>> frames;
    {
        CAviWriter writer(file.string());
        ASSERT_EQ(1, writer.Open(chooseAviCodec("uncompressed"), streamFormat(width, height),
                                 AviRateFromFrameRate(29.97f)));
        for (int k = 0; k < 2; ++k) {
            frames.push_back(makeDib(width, height, k));
            ASSERT_TRUE(addDib(writer, frames.back()));
        }
    }
    const std::vector<uint8_t> bytes = readFile(file);
    std::vector<RiffChunk> chunks;
    walkRiff(bytes, 0, bytes.size(), chunks);

    // The pointers found below point into chunks, so the vector must not grow while they are in
    // use.
    const RiffChunk* strh = nullptr;
    const RiffChunk* strf = nullptr;
    std::vector<const RiffChunk*> pictures;
    for (const RiffChunk& c : chunks) {
        // Keeps the first header of each kind, in case a file holds more than one.
        if (c.id == "strh" && !strh) strh = &c;
        if (c.id == "strf" && !strf) strf = &c;
        // Both ids are data of stream 0: 00db is the usual one for uncompressed pictures, 00dc for
        // compressed ones. The test takes either.
        if (c.id == "00db" || c.id == "00dc") pictures.push_back(&c);
    }
    ASSERT_TRUE(strh && strf);
    // The last field read starts at offset 32 and is four bytes long, so 36 bytes must be there.
    ASSERT_GE(strh->size, 36u);
    EXPECT_EQ("vids", std::string(reinterpret_cast<const char*>(&bytes[strh->offset]), 4));
    // The frame rate is rate divided by scale: 2997 / 100 = 29.97. The float passed in is not
    // exactly 29.97, yet the header has to hold the typed fraction.
    EXPECT_EQ(100u, le32(bytes, strh->offset + 20));   // dwScale
    EXPECT_EQ(2997u, le32(bytes, strh->offset + 24));  // dwRate
    EXPECT_EQ(2u, le32(bytes, strh->offset + 32));     // dwLength

    ASSERT_GE(strf->size, 40u);
    BITMAPINFOHEADER head;
    std::memcpy(&head, &bytes[strf->offset], sizeof head);
    EXPECT_EQ(width, head.biWidth);
    EXPECT_EQ(height, head.biHeight) << "a positive height: rows bottom-up";
    EXPECT_EQ(24, head.biBitCount);
    EXPECT_EQ(0u, head.biCompression);

    ASSERT_EQ(2u, pictures.size());
    for (size_t k = 0; k < pictures.size(); ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        // Each picture takes height times the padded stride, 964 * 241 = 232324 bytes; without
        // padding it would be 232083.
        ASSERT_EQ(rowStride(width) * static_cast<size_t>(height), pictures[k]->size);
        for (int y = 0; y < height; ++y) {  // stored row y is the DIB's row y
            const size_t at = static_cast<size_t>(y) * rowStride(width);
            // Compares the 963 bytes of pixels in a row and leaves its padding byte out, as its
            // value does not matter. The 40 skips the header in front of the frame's pixels.
            ASSERT_EQ(0, std::memcmp(&bytes[pictures[k]->offset + at], &frames[k][40 + at],
                                     static_cast<size_t>(width) * 3))
                << "row " << y;
        }
    }
}

// ---- rates -------------------------------------------------------------------------------

struct RateCase {
    // Held as a double, although most rows go through float first, so that they carry the rounding
    // error a float rate brings with it.
    double typed;
    int num;
    int den;
};

// The expected fractions are hundredths in lowest terms. For 23.976 that means 23.98, so 2398/100
// and then 1199/50; 7.3 becomes 730/100 and then 73/10.
TEST(AviRate, CarriedExactlyAsTheTypedFraction) {
    const RateCase cases[] = {
        {15, 15, 1},
        {static_cast<float>(29.97), 2997, 100},
        {0.5, 1, 2},
        {static_cast<float>(12.5), 25, 2},
        {60, 60, 1},
        {static_cast<float>(0.01), 1, 100},
        {static_cast<float>(23.976), 1199, 50},
        {static_cast<float>(7.3), 73, 10},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.typed);
        const AviRate rate = AviRateFromFrameRate(c.typed);
        EXPECT_EQ(c.num, rate.num);
        EXPECT_EQ(c.den, rate.den);
    }
    // A numerator of 0 is the answer for a rate that cannot be used, and Open refuses such a rate.
    // 0.001 belongs here because it comes to 0 when rounded to hundredths.
    for (double bad : {0.0, -15.0, std::nan(""), 0.001}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(0, AviRateFromFrameRate(bad).num);
    }
}

// Follows the fraction from AviRateFromFrameRate through the file's header to a separate reader,
// which has to print the same numerator and denominator.
TEST(AviRate, StreamRateSeenByFfprobe) {
    const std::pair<double, const char*> cases[] = {
        {15, "15/1"}, {static_cast<float>(29.97), "2997/100"}, {0.5, "1/2"}, {12.5, "25/2"}};
    for (const auto& [typed, shown] : cases) {
        SCOPED_TRACE(shown);
        TempDir dir;
        const fs::path file = dir / "rate.avi";
        {
            CAviWriter writer(file.string());
            ASSERT_EQ(1, writer.Open(chooseAviCodec("uncompressed"), streamFormat(16, 8),
                                     AviRateFromFrameRate(typed)));
            ASSERT_TRUE(addDib(writer, makeDib(16, 8, 0)));
            ASSERT_TRUE(addDib(writer, makeDib(16, 8, 1)));
        }
        auto probe = probeVideo(file);
        // shown is a char pointer, but the other side is a string, so the text is compared and not
        // the address.
        EXPECT_EQ(shown, probe["r_frame_rate"]);
        EXPECT_EQ("2", probe["nb_read_frames"]);
    }
}

// ---- set-up failures ---------------------------------------------------------------------

// At an odd width the 4:2:0 encoders take the last chroma sample from the last pixel alone:
// nothing right of the picture (the row's padding, the next row, bytes after the bitmap) is
// mixed in, so the colour is right and the same bytes come out every time.
TEST(AviAddFrame, OddWidthsKeepTheLastColumnsOwnColour) {
    for (const std::string codec : {"mjpeg", "mpeg4"}) {
        // All three widths leave padding for a stray reader to pick up: 99 bytes padded to 100, 3
        // to 4 and 21 to 24.
        for (auto [width, height] : {std::pair{33, 17}, std::pair{1, 1}, std::pair{7, 2}}) {
            SCOPED_TRACE(codec + " " + std::to_string(width) + "x" + std::to_string(height));
            // Grey, the three right-most columns red; blue wherever a reader strays: the
            // left-most column (the next row), the row padding and bytes after the bitmap.
            std::vector<uint8_t> dib = makeDib(width, height, 0);
            for (int y = 0; y < height; ++y) {
                uint8_t* row = dib.data() + 40 + static_cast<size_t>(y) * rowStride(width);
                for (int x = 0; x < width; ++x) {
                    // At width 33 columns 30 to 32 are red. A chroma sample covers two columns, so
                    // the last one (32 alone) and its neighbour (30 and 31) are both pure red and
                    // decoding does not blend grey into the last column.
                    const bool red = x >= width - 3;
                    // Pictures of up to three columns are red throughout, so they have no blue
                    // column and only the padding and the bytes after them are blue.
                    const bool blue = x == 0 && width > 3;
                    // Red is tested first in all three lines. The bytes are blue, green, red:
                    // 0,0,255 for red, 255,0,0 for blue and 128 three times for grey.
                    row[3 * x + 0] = red ? 0 : blue ? 255 : 128;
                    row[3 * x + 1] = red || blue ? 0 : 128;
                    row[3 * x + 2] = red ? 255 : blue ? 0 : 128;
                }
                for (uint32_t p = static_cast<uint32_t>(width) * 3; p < rowStride(width); ++p)
                    row[p] = p % 3 == 0 ? 255 : 0;
            }
            // Sixteen blue pixels after the bitmap. They are included in the size handed to
            // AddFrame, which must accept a block longer than the picture needs.
            for (int i = 0; i < 48; ++i) dib.push_back(i % 3 == 0 ? 255 : 0);

            TempDir dir;
            const fs::path file = dir / "movie.avi";
            {
                CAviWriter writer(file.string());
                ASSERT_EQ(1, writer.Open(chooseAviCodec(codec), streamFormat(width, height),
                                         AviRate{15, 1}))
                    << writer.GetLastError();
                ASSERT_TRUE(addDib(writer, dib)) << writer.GetLastError();
                ASSERT_TRUE(writer.Finish()) << writer.GetLastError();
            }
            const std::string decoded = decodeFrames(file);
            // Guards the pointer arithmetic below, which would otherwise leave a short output.
            ASSERT_EQ(decoded.size(), static_cast<size_t>(width) * height * 3);
            for (int y = 0; y < height; ++y) {
                // Points at the last pixel of row y. For y = 1 at width 7 that is pixel 13, byte
                // 39.
                const auto* pixel = reinterpret_cast<const uint8_t*>(decoded.data()) +
                                    (static_cast<size_t>(y) * width + width - 1) * 3;
                // Decoded as BGR, like the bitmap.
                EXPECT_GT(pixel[2], 200) << "row " << y;
                EXPECT_LT(pixel[0], 60) << "row " << y << ": blue from outside the picture";
            }
        }
    }
}

TEST(AviOpen, FailuresLeaveTheWriterNotReady) {
    TempDir dir;
    struct Case {
        const char* what;
        fs::path path;
        AviCompressorChooser chooser;
        BITMAPINFOHEADER format;
        AviRate rate;
    };
    // Returning false is how a chooser says that the user backed out.
    const AviCompressorChooser cancel = [](std::string&) { return false; };
    BITMAPINFOHEADER eightBit = streamFormat(32, 16);
    eightBit.biBitCount = 8;
    BITMAPINFOHEADER topDownFormat = streamFormat(32, 16);
    // In a DIB header a negative height means that the first row is the top one, and the writer
    // takes no such stream.
    topDownFormat.biHeight = -16;
    // Each row breaks one thing and keeps the others valid, so a failure points to the check that
    // let it through.
    const Case cases[] = {
        {"compression dialog cancelled", dir / "cancel.avi", cancel, streamFormat(32, 16), {15, 1}},
        {"folder missing",
         dir / "no-such-folder" / "x.avi",
         chooseAviCodec("uncompressed"),
         streamFormat(32, 16),
         {15, 1}},
        {"unknown compression",
         dir / "unknown.avi",
         chooseAviCodec("cinepak"),
         streamFormat(32, 16),
         {15, 1}},
        {"no chooser", dir / "nochooser.avi", nullptr, streamFormat(32, 16), {15, 1}},
        {"rate zero",
         dir / "rate0.avi",
         chooseAviCodec("uncompressed"),
         streamFormat(32, 16),
         {0, 1}},
        {"8-bit stream", dir / "8bit.avi", chooseAviCodec("uncompressed"), eightBit, {15, 1}},
        {"top-down stream",
         dir / "topdown.avi",
         chooseAviCodec("uncompressed"),
         topDownFormat,
         {15, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAviWriter writer(c.path.string());
        EXPECT_EQ(0, writer.Open(c.chooser, c.format, c.rate));
        EXPECT_FALSE(writer.IsReady());
        EXPECT_FALSE(writer.GetLastError().empty());
        // A well-formed bitmap of 32 x 16, so it is the state of the writer that makes AddFrame
        // refuse it.
        const std::vector<uint8_t> dib = makeDib(32, 16, 0);
        EXPECT_FALSE(addDib(writer, dib));
        EXPECT_EQ(0, writer.GetFrameCount());
        // Nothing is left behind: neither the movie nor its temporary file.
        EXPECT_FALSE(fs::exists(c.path));
    }
    // The check in the loop looks for the movie's own name. This one also finds a leftover under
    // any other name.
    EXPECT_TRUE(fs::is_empty(dir.path())) << "a temporary file was left";
}

TEST(AviOpen, UncreatableFileAsksForNoCompression) {
    TempDir dir;
    bool asked = false;
    CAviWriter writer((dir / "missing" / "movie.avi").string());
    // The chooser would give a usable answer, so the 0 must come from the file. Trying the file
    // first spares the user a question whose answer could not be used.
    EXPECT_EQ(0, writer.Open(
                     [&](std::string& name) {
                         asked = true;
                         name = "uncompressed";
                         return true;
                     },
                     streamFormat(32, 16), {15, 1}));
    EXPECT_FALSE(asked);
    // The message has to name the path, here recognised by the folder that does not exist.
    EXPECT_NE(std::string::npos, writer.GetLastError().find("missing")) << writer.GetLastError();
}

TEST(AviOpen, ZeroFramesGiveAValidEmptyMovie) {
    for (const char* codec : {"uncompressed", "mjpeg"}) {
        SCOPED_TRACE(codec);
        TempDir dir;
        const fs::path file = dir / "empty.avi";
        {
            CAviWriter writer(file.string());
            ASSERT_EQ(1, writer.Open(chooseAviCodec(codec), streamFormat(64, 48), {15, 1}));
            // Finished on purpose: a writer merely dropped with no frame leaves nothing.
            ASSERT_TRUE(writer.Finish()) << writer.GetLastError();
        }
        auto probe = probeVideo(file);
        EXPECT_EQ(0u, probe.count("error"));
        EXPECT_EQ("64", probe["width"]);
        EXPECT_EQ("48", probe["height"]);
        EXPECT_TRUE(decodeFrames(file).empty());
        // ffprobe reports no count for an empty stream; the stream header says 0.
        const std::vector<uint8_t> bytes = readFile(file);
        std::vector<RiffChunk> chunks;
        walkRiff(bytes, 0, bytes.size(), chunks);
        const auto strh = std::find_if(chunks.begin(), chunks.end(),
                                       [](const RiffChunk& c) { return c.id == "strh"; });
        ASSERT_NE(strh, chunks.end());
        // Offset 32 of the stream header is the frame count, the field that reads 2 in the
        // uncompressed test above.
        EXPECT_EQ(0u, le32(bytes, strh->offset + 32));
        // The list for the pictures has to exist even though it holds none, or the file would not
        // be a complete AVI.
        EXPECT_NE(chunks.end(), std::find_if(chunks.begin(), chunks.end(), [](const RiffChunk& c) {
                      return c.id == "LIST:movi";
                  }));
    }
}

// ---- frames that are not what they claim -------------------------------------------------

TEST(AviAddFrame, MalformedBitmapsRefusedWhileTheWriterStaysReady) {
    const int width = 32, height = 16;
    // 32 x 16 pixels make a stride of 96 and 1536 bytes of rows, 1576 with the header. The cases
    // below are measured against this.
    const std::vector<uint8_t> good = makeDib(width, height, 0);
    // Changes one header field in a copy of the good bitmap. The header is copied out and back
    // with memcpy because the vector's bytes are not a BITMAPINFOHEADER object.
    const auto edited = [&](const std::function<void(BITMAPINFOHEADER&)>& edit) {
        std::vector<uint8_t> dib = good;
        BITMAPINFOHEADER head;
        std::memcpy(&head, dib.data(), sizeof head);
        edit(head);
        std::memcpy(dib.data(), &head, sizeof head);
        return dib;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> dib;
        // The size told to AddFrame, kept apart from dib.size() so that a case can claim less than
        // the vector holds.
        size_t size;
    };
    // A palette of 200 entries takes 800 bytes, so the rows would end at 2376 of 1576. The absurd
    // values aim at 32-bit sums: 0x40000000 entries of four bytes wrap to 0, and a header size of
    // 0xFFFFFFF0 plus 1536 wraps to 1520, which would both look as if they fit.
    const std::vector<Case> cases = {
        {"shorter than a header", good, 39},
        {"one byte short of the rows", good, good.size() - 1},
        {"32 bits", edited([](auto& h) { h.biBitCount = 32; }), good.size()},
        {"top-down", edited([](auto& h) { h.biHeight = -h.biHeight; }), good.size()},
        {"compressed", edited([](auto& h) { h.biCompression = 1; }), good.size()},
        {"image size too small", edited([](auto& h) { h.biSizeImage = 100; }), good.size()},
        {"palette past the end", edited([](auto& h) { h.biClrUsed = 200; }), good.size()},
        {"palette count absurd", edited([](auto& h) { h.biClrUsed = 0x40000000; }), good.size()},
        {"header size absurd", edited([](auto& h) { h.biSize = 0xFFFFFFF0u; }), good.size()},
        {"zero width", edited([](auto& h) { h.biWidth = 0; }), good.size()},
    };
    TempDir dir;
    const fs::path file = dir / "m.avi";
    {
        CAviWriter writer(file.string());
        ASSERT_EQ(
            1, writer.Open(chooseAviCodec("uncompressed"), streamFormat(width, height), {15, 1}));
        EXPECT_FALSE(writer.AddFrame(nullptr, good.size()));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_FALSE(writer.AddFrame(c.dib.data(), c.size));
            EXPECT_TRUE(writer.IsReady());
            EXPECT_FALSE(writer.GetLastError().empty());
        }
        // biSizeImage 0 is allowed for uncompressed bitmaps.
        EXPECT_TRUE(addDib(writer, edited([](auto& h) { h.biSizeImage = 0; })));
        EXPECT_TRUE(addDib(writer, good));
        // Counts the two good bitmaps alone; none of the refused ones may have moved the counter.
        EXPECT_EQ(2, writer.GetFrameCount());
    }
    EXPECT_EQ("2", probeVideo(file)["nb_read_frames"]);
}

// Pictures converted on another thread (by the render's workers) make the file AddFrame
// makes; pictures made for another movie, or none, are refused and the writer goes on.
TEST(AviConvertedFrames, SameFileAsAddFrameAndOtherPicturesRefused) {
    // Makes the same movie twice, once through AddFrame and once through a converter, and compares
    // the files byte for byte. The refusals come before the first accepted picture, so any trace
    // they left would show in that comparison.
    for (const std::string codec : {"mjpeg", "mpeg4", "uncompressed"}) {
        for (auto [width, height] : {std::pair{33, 17}, std::pair{1, 1}}) {
            SCOPED_TRACE(codec + " " + std::to_string(width) + "x" + std::to_string(height));
            TempDir dir;
            const fs::path direct = dir / "direct.avi", converted = dir / "converted.avi";
            {
                CAviWriter writer(direct.string());
                ASSERT_EQ(1,
                          writer.Open(chooseAviCodec(codec), streamFormat(width, height), {15, 1}));
                for (int i = 0; i < 3; ++i) ASSERT_TRUE(addDib(writer, makeDib(width, height, i)));
                ASSERT_TRUE(writer.Finish()) << writer.GetLastError();
            }
            {
                CAviWriter writer(converted.string());
                // The converter depends on the stream's format, which is not known until Open has
                // succeeded.
                EXPECT_EQ(nullptr, writer.MakeFrameConverter()) << "before Open";
                ASSERT_EQ(1,
                          writer.Open(chooseAviCodec(codec), streamFormat(width, height), {15, 1}));
                std::unique_ptr<AviFrameConverter> converter = writer.MakeFrameConverter();
                ASSERT_NE(nullptr, converter);

                // A second open movie, two columns wider. It supplies a picture that is valid in
                // itself but belongs elsewhere.
                CAviWriter other((dir / "other.avi").string());
                ASSERT_EQ(
                    1, other.Open(chooseAviCodec(codec), streamFormat(width + 2, height), {15, 1}));
                CxImage wider;
                const std::vector<uint8_t> widerDib = makeDib(width + 2, height, 0);
                ASSERT_TRUE(wider.CreateFromHANDLE(widerDib.data(), widerDib.size()));
                EXPECT_EQ(nullptr, converter->Convert(wider));
                // Convert answers null for a picture it cannot use, so its result may be passed on
                // unchecked: AddConvertedFrame refuses null and stays ready.
                EXPECT_FALSE(writer.AddConvertedFrame(nullptr));
                EXPECT_FALSE(writer.AddConvertedFrame(other.MakeFrameConverter()->Convert(wider)));
                EXPECT_TRUE(writer.IsReady());
                EXPECT_EQ(0, writer.GetFrameCount());

                for (int i = 0; i < 3; ++i) {
                    CxImage picture;
                    const std::vector<uint8_t> dib = makeDib(width, height, i);
                    ASSERT_TRUE(picture.CreateFromHANDLE(dib.data(), dib.size()));
                    ASSERT_TRUE(writer.AddConvertedFrame(converter->Convert(picture)))
                        << writer.GetLastError();
                }
                ASSERT_TRUE(writer.Finish()) << writer.GetLastError();
            }
            // Equal bytes require the same conversion on both paths, and also that the file holds
            // nothing that changes from one run to the next, such as a time stamp.
            EXPECT_EQ(readFile(direct), readFile(converted));
        }
    }
}

TEST(AviAddFrame, FailedWriteMakesTheWriterNotReady) {
    // /dev/full takes the file open and then refuses every byte: the disk-full case.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    CAviWriter writer("/dev/full");
    // Whether the failure shows here depends on buffering. Open may already fail on the header, or
    // the bytes may wait in a buffer until a later frame.
    if (writer.Open(chooseAviCodec("uncompressed"), streamFormat(320, 240), {15, 1}) == 0) {
        EXPECT_FALSE(writer.IsReady());  // the header did not fit: also a failed write
        return;
    }
    const std::vector<uint8_t> dib = makeDib(320, 240, 0);
    bool refused = false;
    // Each frame has 230400 bytes of pixels, so eight make about 1.8 MB, enough to push past a
    // buffer that hides the first failures. The loop ends at the first refusal.
    for (int k = 0; k < 8 && !refused; ++k) refused = !addDib(writer, dib);
    EXPECT_TRUE(refused);
    EXPECT_FALSE(writer.IsReady());
    // A failed write is final, unlike a malformed bitmap: even a good frame is refused afterwards.
    EXPECT_FALSE(addDib(writer, dib));
}

}  // namespace

namespace {

// The set-up's code tells a declined chooser from a file that cannot be made and from a
// stream that cannot be written; its message is the writer's last error.
TEST(AviOpen, FailuresCarryACodeOfTheirKind) {
    TempDir dir;
    using tessaline::ErrorCode;
    BITMAPINFOHEADER eightBit = streamFormat(32, 16);
    eightBit.biBitCount = 8;
    const AviCompressorChooser cancel = [](std::string&) { return false; };
    // Pairs a way of failing with the code expected for it. The unknown codec and the 8-bit stream
    // share kUnsupported, since neither can be written.
    struct Case {
        fs::path path;
        AviCompressorChooser chooser;
        BITMAPINFOHEADER format;
        ErrorCode code;
    } cases[] = {
        {dir / "cancel.avi", cancel, streamFormat(32, 16), ErrorCode::kCancelled},
        {dir / "none" / "x.avi", chooseAviCodec("uncompressed"), streamFormat(32, 16),
         ErrorCode::kIo},
        {dir / "unknown.avi", chooseAviCodec("cinepak"), streamFormat(32, 16),
         ErrorCode::kUnsupported},
        {dir / "8bit.avi", chooseAviCodec("uncompressed"), eightBit, ErrorCode::kUnsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        CAviWriter writer(c.path.string());
        // OpenOutput takes the same arguments as Open but returns a Status, so a caller can tell
        // the user's cancel from a real error.
        const tessaline::Status status = writer.OpenOutput(c.chooser, c.format, {15, 1});
        EXPECT_EQ(c.code, status.code()) << status.message();
        EXPECT_EQ(writer.GetLastError(), status.message());
        EXPECT_FALSE(writer.IsReady());
    }
    // The counterpart to the failures: the same folder and format with nothing wrong must give an
    // ok status and a ready writer.
    CAviWriter writer((dir / "good.avi").string());
    const tessaline::Status opened =
        writer.OpenOutput(chooseAviCodec("uncompressed"), streamFormat(32, 16), {15, 1});
    EXPECT_TRUE(opened.ok()) << opened.message();
    EXPECT_TRUE(writer.IsReady());
}

}  // namespace
