// SPDX-License-Identifier: GPL-2.0-or-later
// AVIF pictures and image sequences through libavif (with the AV1 decoder it was built
// with): each frame converted to 8-bit RGBA as libavif's own conversion makes it.
#include <avif/avif.h>

#include <cstring>
#include <string>

#include "imaging/codecs/codec_support.h"
#include "imaging/codecs/frame_sequence.h"

namespace codecs {

namespace {

// An ISO media file whose type box names an AVIF brand.
bool startsLikeAvif(Bytes data) {
    // Sixteen bytes hold the box size, the type, the major brand and the minor version, so the
    // length test must come first to keep the reads below in range.
    if (data.size() < 16 || std::memcmp(data.data() + 4, "ftyp", 4) != 0) return false;
    // The box size is big-endian and comes from the file, so it is capped at the bytes present to
    // keep the brand scan inside the data.
    const size_t size = std::min<size_t>(
        uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3],
        data.size());
    // Brands are four bytes each. A 28-byte box is compared at offsets 8, 16, 20 and 24, the first
    // being the major brand.
    for (size_t at = 8; at + 4 <= size; at += 4) {
        if (at == 12) continue;  // the minor version
        if (std::memcmp(data.data() + at, "avif", 4) == 0 ||
            std::memcmp(data.data() + at, "avis", 4) == 0)
            return true;
    }
    return false;
}

struct DecoderFree {
    void operator()(avifDecoder* d) const { avifDecoderDestroy(d); }
};

// Decodes forward only, with m_next in step with the decoder's own position. Constructor failures
// are kept in m_broken and come out of decodeNext.
class AvifSequence final : public FrameSequence {
  public:
    explicit AvifSequence(Bytes data) {
        if (!startsLikeAvif(data)) {
            m_broken = Status(ErrorCode::kNotThisFormat, "avif: not an AVIF file");
            return;
        }
        m_decoder.reset(avifDecoderCreate());
        if (!m_decoder) {
            m_broken = Status(ErrorCode::kOutOfMemory, "avif: out of memory");
            return;
        }
        avifDecoder* d = m_decoder.get();
        d->maxThreads = 1;
        d->ignoreExif = AVIF_TRUE;
        d->ignoreXMP = AVIF_TRUE;
        // libavif refuses a limit above its own default, so the smaller of the two is used, which
        // also lets the value fit 32 bits.
        d->imageSizeLimit =
            uint32_t(std::min<uint64_t>(imaging::kMaxPixels, AVIF_DEFAULT_IMAGE_SIZE_LIMIT));
        // libavif reads from this memory without copying it, so the caller's bytes must outlive
        // this object.
        avifResult result = avifDecoderSetIOMemory(d, data.data(), data.size());
        if (result == AVIF_RESULT_OK) result = avifDecoderParse(d);
        if (result != AVIF_RESULT_OK) {
            m_broken = Status(result == AVIF_RESULT_NO_CODEC_AVAILABLE ? ErrorCode::kUnsupported
                                                                       : ErrorCode::kDamaged,
                              std::string("avif: ") + avifResultToString(result));
            m_decoder.reset();
            return;
        }
        m_count = d->imageCount > 0 ? d->imageCount : 0;
        // Decides only whether decodeNext reports durations; a file with one frame can still count
        // as a sequence.
        m_sequence = m_count > 1 || IsAvifSequence(data);
    }

    int32_t frameCount() const override { return m_count; }
    int32_t nextFrame() const override { return m_next; }
    FrameTime lastDuration() const override { return m_duration; }

    Status decodeNext(CxImage* image) override {
        if (image) image->SetNumFrames(m_count);
        if (!m_broken.ok()) return fail(image, m_broken);
        // Indexes start at 0: after three frames of a three-frame file m_next is 3, and a fourth
        // call fails here without touching the decoder.
        if (m_next >= m_count)
            return fail(image, Status(ErrorCode::kDamaged,
                                      "avif: frame " + std::to_string(m_next) + " is beyond the " +
                                          std::to_string(m_count) + " frames of the file"));
        avifDecoder* d = m_decoder.get();
        const avifResult result = avifDecoderNextImage(d);
        if (result != AVIF_RESULT_OK) {
            // Stored, so later calls return this same error instead of asking the decoder to go on
            // after a failed frame.
            m_broken =
                Status(result == AVIF_RESULT_NO_CODEC_AVAILABLE ? ErrorCode::kUnsupported
                                                                : ErrorCode::kDamaged,
                       "avif: frame " + std::to_string(m_next) + ": " + avifResultToString(result));
            return fail(image, m_broken);
        }
        // Cleared first so that a frame without timing does not keep the previous one's duration.
        // With timescale 1000, a duration of 100 is a tenth of a second.
        m_duration = {};
        if (m_sequence && d->imageTiming.timescale > 0)
            m_duration = {int64_t(d->imageTiming.durationInTimescales),
                          int64_t(d->imageTiming.timescale)};
        // The decoder has already moved on, so the index advances even if the conversion below
        // fails.
        const int32_t index = m_next++;
        // A null image skips a frame: it is still decoded, since later frames may be predicted
        // from it, but the RGBA conversion is saved.
        if (!image) return Status::Ok();

        avifRGBImage rgb;
        avifRGBImageSetDefaults(&rgb, d->image);
        rgb.format = AVIF_RGB_FORMAT_RGBA;
        // The defaults take the depth of the source, so a 10-bit picture would otherwise be
        // converted to 16-bit samples.
        rgb.depth = 8;
        if (!imaging::withinBudget(rgb.width, rgb.height))
            return fail(image, Status(ErrorCode::kTooLarge,
                                      "avif: picture size " + std::to_string(rgb.width) + "x" +
                                          std::to_string(rgb.height) + " is out of range"));
        avifRGBImageAllocatePixels(&rgb);
        if (!rgb.pixels) return fail(image, Status(ErrorCode::kOutOfMemory, "avif: out of memory"));
        const avifResult converted = avifImageYUVToRGB(d->image, &rgb);
        bool stored = false;
        if (converted == AVIF_RESULT_OK)
            stored = StoreRgba(rgb.pixels, rgb.width, rgb.height, rgb.rowBytes, ImageFormat::Avif,
                               *image);
        avifRGBImageFreePixels(&rgb);
        if (converted != AVIF_RESULT_OK)
            return fail(image, Status(ErrorCode::kDamaged,
                                      std::string("avif: ") + avifResultToString(converted)));
        if (!stored) return fail(image, Status(ErrorCode::kOutOfMemory, "avif: out of memory"));
        image->SetFrame(index);
        image->SetNumFrames(m_count);
        return Status::Ok();
    }

  private:
    // Empties the picture, if there is one, so that a failed call leaves no earlier frame in it.
    static Status fail(CxImage* image, Status status) {
        if (image) image->Destroy();
        return status;
    }

    std::unique_ptr<avifDecoder, DecoderFree> m_decoder;
    Status m_broken;
    int32_t m_count = 0;
    int32_t m_next = 0;
    bool m_sequence = false;
    FrameTime m_duration;
};

}  // namespace

bool StartsLikeAvif(Bytes head) {
    return startsLikeAvif(head);
}

// Never reports a bad file itself: the sequence is returned with a frame count of 0 and its first
// decodeNext gives the error.
std::unique_ptr<FrameSequence> OpenAvifSequence(Bytes data) {
    return std::make_unique<AvifSequence>(data);
}

Status ReadAvif(Bytes data, int32_t frame, CxImage& image) {
    if (!startsLikeAvif(data))
        return failDecode(image, ErrorCode::kNotThisFormat, "avif: not an AVIF file");
    return decodeGuarded(image, "avif",
                         [&] { return ReadSequenceFrame(ImageFormat::Avif, data, frame, image); });
}

}  // namespace codecs
