// SPDX-License-Identifier: GPL-2.0-or-later
#include "imaging/codecs/frame_sequence.h"

#include <cstring>
#include <vector>

#include "imaging/codecs/codec_support.h"
#include "imaging/codecs/gif_frames.h"

namespace codecs {

namespace {

// Files larger than this are composed again from their start rather than copied for reuse.
constexpr size_t kMaxCachedFile = 64u << 20;

// Reads the most significant byte first, so 00 00 00 0D gives 13. The caller must ensure that four
// bytes are available.
uint32_t bigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Adapts the GIF reader to the common interface by forwarding its calls. Only the delay is
// converted, from hundredths of a second to a fraction.
class GifSequence final : public FrameSequence {
  public:
    explicit GifSequence(Bytes data) : m_gif(data) {}
    int32_t frameCount() const override { return m_gif.frameCount(); }
    int32_t nextFrame() const override { return m_gif.nextFrame(); }
    tessaline::Status decodeNext(CxImage* image) override { return m_gif.decodeNext(image); }
    // Players show a frame of delay 0 or 1 for a tenth of a second, and so does this.
    FrameTime lastDuration() const override {
        const uint32_t delay = m_gif.lastDelay();
        // A delay of 0 or 1 becomes 10/100 s, while 2 stays 2/100 s.
        return {delay < 2 ? 10 : int64_t(delay), 100};
    }

  private:
    GifFrameSequence m_gif;
};

// The sequence of the last file this thread read frames of.
struct SequenceCache {
    ImageFormat format = ImageFormat::Unknown;
    std::vector<uint8_t> data;
    std::unique_ptr<FrameSequence> sequence;
};

}  // namespace

std::unique_ptr<FrameSequence> OpenFrameSequence(ImageFormat format, Bytes data) {
    switch (format) {
        case ImageFormat::Gif:
            return std::make_unique<GifSequence>(data);
        case ImageFormat::Webp:
            return OpenWebpSequence(data);
        case ImageFormat::Png:
            return OpenApngSequence(data);
        case ImageFormat::Avif:
            return OpenAvifSequence(data);
        default:
            return nullptr;
    }
}

// Reading frames 0, 1, 2 in turn opens a local sequence for 0, copies the file and passes over
// frame 0 again for 1, then needs a single decode for 2.
Status ReadSequenceFrame(ImageFormat format, Bytes data, int32_t frame, CxImage& image) {
    thread_local SequenceCache cache;
    std::unique_ptr<FrameSequence> local;
    FrameSequence* sequence = nullptr;
    const bool cacheable = frame > 0 && data.size() <= kMaxCachedFile;
    // A sequence only moves forward, so it serves a frame it has not yet passed. Asking for the
    // same frame twice starts again from the beginning. The full byte comparison comes last, after
    // the cheap checks.
    if (cacheable && cache.sequence && cache.format == format &&
        cache.sequence->nextFrame() <= frame && cache.data.size() == data.size() &&
        std::memcmp(cache.data.data(), data.data(), data.size()) == 0) {
        sequence = cache.sequence.get();
    } else if (cacheable) {
        // The old sequence goes first because assigning to `data` may overwrite or free the bytes
        // it reads.
        cache.sequence.reset();
        cache.data.assign(data.begin(), data.end());
        cache.format = format;
        // Opened on the cached copy, not on the caller's bytes, which may be gone by the next
        // call.
        cache.sequence = OpenFrameSequence(format, cache.data);
        sequence = cache.sequence.get();
    } else {
        local = OpenFrameSequence(format, data);
        sequence = local.get();
    }
    if (!sequence) return failDecode(image, ErrorCode::kNotThisFormat, "no frames");

    const int32_t count = sequence->frameCount();
    image.SetNumFrames(count);
    Status status;
    // Also catches a count of 0, for which no frame number is valid.
    if (frame < 0 || frame >= count) {
        status = Status(ErrorCode::kDamaged, "frame " + std::to_string(frame) + " is beyond the " +
                                                 std::to_string(count) + " frames of the file");
    }
    while (status && sequence->nextFrame() < frame) status = sequence->decodeNext(nullptr);
    if (status) status = sequence->decodeNext(&image);
    if (!status) {
        // After a failed decode every later frame would fail too, so the cached sequence is
        // dropped and the next read opens a new one. An out-of-range frame number drops it as
        // well.
        if (sequence == cache.sequence.get()) {
            cache.sequence.reset();
            cache.data.clear();
        }
        image.SetNumFrames(count);
        return failDecode(image, std::move(status));
    }
    image.SetFrame(frame);
    image.SetNumFrames(count);
    return Status::Ok();
}

bool IsAnimatedPng(Bytes head) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (head.size() < 8 || std::memcmp(head.data(), kSignature, 8) != 0) return false;
    size_t at = 8;
    while (at + 8 <= head.size()) {
        const uint32_t length = bigEndian32(head.data() + at);
        const uint8_t* type = head.data() + at + 4;
        if (std::memcmp(type, "acTL", 4) == 0) return true;
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) return false;
        // A length beyond the bytes at hand means no later chunk can be reached.
        if (length > head.size()) return false;
        // Length, type and checksum take 12 bytes besides the data: a 13-byte chunk at 8 puts the
        // next at 33.
        at += 12 + size_t(length);
    }
    return false;
}

bool IsAnimatedWebp(Bytes head) {
    // RIFF, size, WEBP, then a VP8X chunk whose flags byte has the animation bit (2).
    return head.size() >= 21 && std::memcmp(head.data(), "RIFF", 4) == 0 &&
           std::memcmp(head.data() + 8, "WEBPVP8X", 8) == 0 && (head[20] & 0x02) != 0;
}

bool IsAvifSequence(Bytes head) {
    if (head.size() < 16 || std::memcmp(head.data() + 4, "ftyp", 4) != 0) return false;
    const size_t size = std::min<size_t>(bigEndian32(head.data()), head.size());
    if (std::memcmp(head.data() + 8, "avis", 4) == 0) return true;
    // Compatible brands follow the major brand at 8 and the minor version at 12. A box of 28 bytes
    // has them at 16, 20 and 24.
    for (size_t at = 16; at + 4 <= size; at += 4) {
        if (std::memcmp(head.data() + at, "avis", 4) == 0) return true;
    }
    return false;
}

bool StoreRgba(const uint8_t* rgba, uint32_t width, uint32_t height, size_t stride,
               ImageFormat format, CxImage& image) {
    if (!image.Create(width, height, 24, static_cast<int>(format))) return false;
    bool transparent = false;
    // Stops at the first pixel that is not opaque, so that opaque pictures get no alpha plane.
    for (uint32_t y = 0; y < height && !transparent; ++y) {
        const uint8_t* src = rgba + stride * y;
        for (uint32_t x = 0; x < width; ++x) {
            if (src[4 * x + 3] != 255) {
                transparent = true;
                break;
            }
        }
    }
    if (transparent && !image.AlphaCreate()) {
        image.Destroy();
        return false;
    }
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* src = rgba + stride * y;
        // Rows are stored bottom-up: with a height of 3, source row 0 goes to row 2.
        const int32_t row = int32_t(height - 1 - y);
        uint8_t* dst = image.GetBits(row);
        uint8_t* alpha = transparent ? image.AlphaGetPointer(0, row) : nullptr;
        for (uint32_t x = 0; x < width; ++x) {
            // The destination holds blue, green, red, so the first and third channels swap places.
            dst[3 * x] = src[4 * x + 2];
            dst[3 * x + 1] = src[4 * x + 1];
            dst[3 * x + 2] = src[4 * x];
            if (alpha) alpha[x] = src[4 * x + 3];
        }
    }
    return true;
}

}  // namespace codecs
