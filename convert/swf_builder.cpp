// SPDX-License-Identifier: GPL-2.0-or-later
#include "convert/swf_builder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#include "imaging/ximage.h"
#include "platform/atomic_file.h"
#include "platform/status.h"

namespace {

using tessaline::ErrorCode;
using tessaline::Status;

// Version 6 has every tag used here (PlaceObject2 came with 3) and, unlike 8 and later, does
// not require a FileAttributes tag first.
constexpr uint8_t kSwfVersion = 6;
constexpr int kTwipsPerPixel = 20;

enum TagCode : uint16_t {
    kEnd = 0,
    kShowFrame = 1,
    kDefineShape = 2,
    kSetBackgroundColor = 9,
    kDefineBitsJpeg2 = 21,
    kPlaceObject2 = 26,
};

// Two character ids per frame (the bitmap and the shape showing it) in 16 bits.
constexpr int kMaxFrames = 32767;

// The SWF format's bit fields: most significant bit first, padded to a byte where a
// structure ends.
class BitWriter {
  public:
    void bits(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (m_used == 0) m_bytes.push_back(0);
            if ((value >> i) & 1u) m_bytes.back() |= static_cast<uint8_t>(0x80u >> m_used);
            m_used = (m_used + 1) % 8;
        }
    }
    void signedBits(int32_t value, int count) {
        bits(static_cast<uint32_t>(value) & ((count >= 32) ? ~0u : ((1u << count) - 1)), count);
    }
    void align() { m_used = 0; }
    void u8(uint8_t v) {
        align();
        m_bytes.push_back(v);
    }
    void u16(uint16_t v) {
        u8(static_cast<uint8_t>(v & 0xff));
        u8(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v) {
        u16(static_cast<uint16_t>(v & 0xffff));
        u16(static_cast<uint16_t>(v >> 16));
    }
    const std::vector<uint8_t>& bytes() const { return m_bytes; }

  private:
    std::vector<uint8_t> m_bytes;
    int m_used = 0;
};

// Bits a two's-complement field needs to hold `value`.
int signedWidth(int64_t value) {
    int width = 1;
    while (value < -(int64_t{1} << (width - 1)) || value >= (int64_t{1} << (width - 1))) ++width;
    return width;
}

void writeRect(BitWriter& out, int32_t xMax, int32_t yMax) {
    const int width = std::max(signedWidth(xMax), signedWidth(yMax));
    out.bits(static_cast<uint32_t>(width), 5);
    out.signedBits(0, width);
    out.signedBits(xMax, width);
    out.signedBits(0, width);
    out.signedBits(yMax, width);
    out.align();
}

// A tag with the long header, which the bitmap tags need in some players whatever their size.
std::vector<uint8_t> tag(uint16_t code, const std::vector<uint8_t>& body) {
    BitWriter out;
    out.u16(static_cast<uint16_t>((code << 6) | 0x3f));
    out.u32(static_cast<uint32_t>(body.size()));
    std::vector<uint8_t> bytes = out.bytes();
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// One straight edge along an axis; an edge longer than the 17-bit delta field is split.
void writeAxisEdges(BitWriter& out, int64_t delta, bool vertical) {
    constexpr int64_t kMaxDelta = 65535;
    while (delta != 0) {
        const int64_t step = std::clamp(delta, -kMaxDelta, kMaxDelta);
        const int width = std::max(2, signedWidth(step));
        out.bits(1, 1);  // edge record
        out.bits(1, 1);  // straight
        out.bits(static_cast<uint32_t>(width - 2), 4);
        out.bits(0, 1);  // not a general line
        out.bits(vertical ? 1 : 0, 1);
        out.signedBits(static_cast<int32_t>(step), width);
        delta -= step;
    }
}

// A rectangle of the picture's size filled with the bitmap, one bitmap pixel per pixel.
std::vector<uint8_t> defineShape(uint16_t shapeId, uint16_t bitmapId, int32_t widthTwips,
                                 int32_t heightTwips) {
    BitWriter out;
    out.u16(shapeId);
    writeRect(out, widthTwips, heightTwips);
    out.u8(1);     // one fill style
    out.u8(0x41);  // clipped bitmap fill
    out.u16(bitmapId);
    // Bitmap fills are measured in twips: scale 20 in 16.16 fixed point maps a bitmap pixel
    // onto a screen pixel.
    const int32_t scale = kTwipsPerPixel << 16;
    const int scaleWidth = signedWidth(scale);
    out.bits(1, 1);  // has scale
    out.bits(static_cast<uint32_t>(scaleWidth), 5);
    out.signedBits(scale, scaleWidth);
    out.signedBits(scale, scaleWidth);
    out.bits(0, 1);  // no rotation
    out.bits(0, 5);  // no translation
    out.align();
    out.u8(0);       // no line styles
    out.bits(1, 4);  // fill style index bits
    out.bits(0, 4);  // line style index bits
    // Move to the top left corner with fill style 1, which fills the right-hand side of the
    // edges: walking clockwise on screen, that is the inside.
    out.bits(0, 1);  // non-edge record
    out.bits(0, 1);  // no new styles
    out.bits(0, 1);  // no line style
    out.bits(1, 1);  // fill style 1
    out.bits(0, 1);  // no fill style 0
    out.bits(1, 1);  // move to
    out.bits(1, 5);
    out.signedBits(0, 1);
    out.signedBits(0, 1);
    out.bits(1, 1);  // fill style 1 = the bitmap fill
    writeAxisEdges(out, widthTwips, false);
    writeAxisEdges(out, heightTwips, true);
    writeAxisEdges(out, -int64_t{widthTwips}, false);
    writeAxisEdges(out, -int64_t{heightTwips}, true);
    out.bits(0, 6);  // end of shape
    out.align();
    return out.bytes();
}

std::vector<uint8_t> placeObject(uint16_t shapeId, bool replace) {
    BitWriter out;
    // Has matrix, has character; Move replaces what depth 1 shows.
    out.u8(static_cast<uint8_t>(0x04 | 0x02 | (replace ? 0x01 : 0x00)));
    out.u16(1);  // depth
    out.u16(shapeId);
    out.u8(0);  // identity matrix: no scale, no rotation, no translation
    return out.bytes();
}

// The frame rate as 8.8 fixed point, rounded to the nearest 1/256 (29.97 -> 29 + 248/256).
std::optional<uint16_t> fixedRate(double frameRate) {
    if (!std::isfinite(frameRate) || frameRate <= 0.0) return std::nullopt;
    const double fixed = std::round(frameRate * 256.0);
    if (fixed > 65535.0) return std::nullopt;
    return static_cast<uint16_t>(std::max(1.0, fixed));
}

// Reads one JPEG frame file: a JPEG stream that starts with its SOI marker and declares a
// frame size within the budget somewhere before its scan.
bool readJpeg(const std::filesystem::path& path, uint64_t room, std::vector<uint8_t>& data,
              Status& status) {
    const Status read = tessaline::ReadWholeFile(path, room, data);
    if (!read) {
        status = read.code() == ErrorCode::kTooLarge
                     ? Status(ErrorCode::kTooLarge, path.string() + ": too large for an SWF movie")
                     : Status(read.code(), "cannot read " + read.message());
        return false;
    }
    // Without the start marker the file is some other kind; with it, a JPEG that is broken.
    const bool startsAsJpeg = data.size() >= 4 && data[0] == 0xFF && data[1] == 0xD8;
    const auto notJpeg = [&]() {
        status = Status(startsAsJpeg ? ErrorCode::kDamaged : ErrorCode::kNotThisFormat,
                        path.string() + ": not a JPEG file");
        return false;
    };
    if (!startsAsJpeg) return notJpeg();
    size_t pos = 2;
    while (pos + 4 <= data.size()) {
        if (data[pos] != 0xFF) return notJpeg();
        const uint8_t marker = data[pos + 1];
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        const size_t length = (size_t{data[pos + 2]} << 8) | data[pos + 3];
        if (length < 2 || pos + 2 + length > data.size()) return notJpeg();
        const bool frameHeader =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frameHeader) {
            if (length < 7) return notJpeg();
            const uint32_t height = (uint32_t{data[pos + 5]} << 8) | data[pos + 6];
            const uint32_t width = (uint32_t{data[pos + 7]} << 8) | data[pos + 8];
            if (!imaging::withinBudget(width, height)) {
                status =
                    Status(ErrorCode::kTooLarge, path.string() + ": picture size out of range");
                return false;
            }
            return true;
        }
        if (marker == 0xDA || marker == 0xD9) break;  // scan or end before any frame header
        pos += 2 + length;
    }
    return notJpeg();
}

bool writeMovie(const char* path, int frameCount, uint16_t rate, int width, int height,
                const char* const* fileNames, const std::filesystem::path& baseDir,
                const std::stop_token& stop, Status& status) {
    const int32_t widthTwips = width * kTwipsPerPixel;
    const int32_t heightTwips = height * kTwipsPerPixel;

    // Written beside the output and renamed over it once complete: a failure leaves the
    // output as it was.
    tessaline::WholeFileWriter file(path);
    file.SetStop(stop);
    if (Status opened = file.Open(); !opened.ok()) {
        status = opened;
        return false;
    }
    bool written = true;
    uint64_t length = 0;
    const auto put = [&](const std::vector<uint8_t>& bytes) {
        if (written) {
            Status wrote = file.Write(bytes.data(), bytes.size());
            written = wrote.ok();
            if (!written && status.ok()) status = std::move(wrote);
        }
        length += bytes.size();
    };

    BitWriter header;
    header.u8('F');
    header.u8('W');
    header.u8('S');
    header.u8(kSwfVersion);
    header.u32(0);  // file length, filled in at the end
    writeRect(header, widthTwips, heightTwips);
    header.u16(rate);
    header.u16(static_cast<uint16_t>(frameCount));
    put(header.bytes());
    put(tag(kSetBackgroundColor, {0xFF, 0xFF, 0xFF}));

    for (int k = 0; k < frameCount; ++k) {
        if (stop.stop_requested()) {
            status = Status(ErrorCode::kCancelled, "interrupted");
            return false;
        }
        const std::filesystem::path name(fileNames[k]);
        const std::filesystem::path frameFile = name.is_relative() ? baseDir / name : name;
        // The whole file length is a 32-bit field.
        constexpr uint64_t kMaxLength = std::numeric_limits<uint32_t>::max();
        const uint64_t room = length + 1024 < kMaxLength ? kMaxLength - length - 1024 : 0;
        std::vector<uint8_t> jpeg;
        if (!readJpeg(frameFile, room, jpeg, status)) return false;
        const uint16_t bitmapId = static_cast<uint16_t>(2 * k + 1);
        const uint16_t shapeId = static_cast<uint16_t>(2 * k + 2);
        std::vector<uint8_t> bitmap{static_cast<uint8_t>(bitmapId & 0xff),
                                    static_cast<uint8_t>(bitmapId >> 8)};
        bitmap.insert(bitmap.end(), jpeg.begin(), jpeg.end());
        std::vector<uint8_t>().swap(jpeg);
        put(tag(kDefineBitsJpeg2, bitmap));
        put(tag(kDefineShape, defineShape(shapeId, bitmapId, widthTwips, heightTwips)));
        put(tag(kPlaceObject2, placeObject(shapeId, k > 0)));
        put(tag(kShowFrame, {}));
        if (!written) return false;
    }
    put(tag(kEnd, {}));
    if (!written) return false;
    if (length > std::numeric_limits<uint32_t>::max()) {
        status = Status(ErrorCode::kTooLarge, "the movie is too large for an SWF file");
        return false;
    }
    BitWriter field;
    field.u32(static_cast<uint32_t>(length));
    if (::pwrite(file.Fd(), field.bytes().data(), 4, 4) != 4) {
        status = Status(stop.stop_requested() ? ErrorCode::kCancelled : ErrorCode::kIo,
                        std::string("writing ") + path + " failed: " + std::strerror(errno));
        return false;
    }
    if (Status committed = file.Commit(); !committed.ok()) {
        status = committed;
        return false;
    }
    return true;
}

}  // namespace

Status BuildSwfFromJpegs(const char* path, int frameCount, double frameRate, int width, int height,
                         const char* const* fileNames, const std::filesystem::path& baseDir,
                         std::stop_token stop) {
    Status status;
    bool done = false;
    const std::optional<uint16_t> rate = fixedRate(frameRate);
    const auto refuse = [&](std::string why) { status = Status(ErrorCode::kUnsupported, why); };
    if (!path || !*path) {
        refuse("no output file");
    } else if (frameCount < 1 || frameCount > kMaxFrames) {
        refuse("frame count " + std::to_string(frameCount) + " out of range (1.." +
               std::to_string(kMaxFrames) + ")");
    } else if (!rate) {
        refuse("frame rate out of range");
    } else if (width < 1 || height < 1 || width > static_cast<int>(imaging::kMaxSide) ||
               height > static_cast<int>(imaging::kMaxSide)) {
        refuse("picture size out of range");
    } else if (!fileNames || std::any_of(fileNames, fileNames + frameCount,
                                         [](const char* n) { return !n || !*n; })) {
        refuse("missing frame file name");
    } else {
        try {
            done = writeMovie(path, frameCount, *rate, width, height, fileNames, baseDir, stop,
                              status);
        } catch (const std::bad_alloc&) {
            status = Status(ErrorCode::kOutOfMemory, "out of memory");
        }
    }
    if (done) return Status::Ok();
    return Status(status.ok() ? ErrorCode::kIo : status.code(), "swf: " + status.message());
}

int Vastrel(const char* path, int frameCount, double frameRate, int width, int height,
            const char* const* fileNames, const std::filesystem::path& baseDir,
            std::string* error) {
    const Status status =
        BuildSwfFromJpegs(path, frameCount, frameRate, width, height, fileNames, baseDir);
    if (error) *error = status.message();
    return status.ok() ? 0 : 1;
}
