// SPDX-License-Identifier: GPL-2.0-or-later
// WebP pictures, still or animated, through libwebp's animation decoder: it composes every
// frame on the canvas by the file's blend and dispose rules, a still picture being an
// animation of one frame.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <string>

#include "imaging/codecs/codec_support.h"
#include "imaging/codecs/frame_sequence.h"

namespace codecs {

namespace {

// A RIFF container holds its tag in bytes 0 to 3, a size in 4 to 7 and the form type in 8 to 11;
// the size is not looked at. The length test comes first so that neither comparison reads past
// short data.
bool startsLikeWebp(Bytes data) {
    return data.size() >= 12 && std::memcmp(data.data(), "RIFF", 4) == 0 &&
           std::memcmp(data.data() + 8, "WEBP", 4) == 0;
}

struct AnimDecoderFree {
    void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

// Runs forward only: each frame is composed on the canvas left by the ones before it, so there is
// no way back but a new sequence. The constructor has no status to return and leaves its failure
// in m_broken, which decodeNext reports. libwebp keeps pointing into the data, so those bytes must
// outlive the sequence.
class WebpSequence final : public FrameSequence {
  public:
    explicit WebpSequence(Bytes data) {
        if (!startsLikeWebp(data)) {
            m_broken = Status(ErrorCode::kNotThisFormat, "webp: not a WebP file");
            return;
        }
        WebPBitstreamFeatures features;
        if (WebPGetFeatures(data.data(), data.size(), &features) != VP8_STATUS_OK) {
            m_broken = Status(ErrorCode::kDamaged, "webp: the header cannot be read");
            return;
        }
        // Tested before the decoder exists, because creating it allocates whole canvases of this
        // size.
        if (!imaging::withinBudget(uint64_t(features.width), uint64_t(features.height))) {
            m_broken = Status(ErrorCode::kTooLarge,
                              "webp: picture size " + std::to_string(features.width) + "x" +
                                  std::to_string(features.height) + " is out of range");
            return;
        }
        WebPAnimDecoderOptions options;
        WebPAnimDecoderOptionsInit(&options);
        options.color_mode = MODE_RGBA;
        options.use_threads = 0;
        const WebPData whole{data.data(), data.size()};
        m_decoder.reset(WebPAnimDecoderNew(&whole, &options));
        WebPAnimInfo info{};
        if (!m_decoder || !WebPAnimDecoderGetInfo(m_decoder.get(), &info) ||
            info.frame_count == 0) {
            m_decoder.reset();
            m_broken = Status(ErrorCode::kDamaged, "webp: the file cannot be decoded");
            return;
        }
        if (!imaging::withinBudget(info.canvas_width, info.canvas_height)) {
            m_decoder.reset();
            m_broken = Status(ErrorCode::kTooLarge,
                              "webp: canvas size " + std::to_string(info.canvas_width) + "x" +
                                  std::to_string(info.canvas_height) + " is out of range");
            return;
        }
        m_width = info.canvas_width;
        m_height = info.canvas_height;
        // Clamped so that the cast to a signed count cannot turn negative.
        m_count = int32_t(std::min<uint32_t>(info.frame_count, INT32_MAX));
    }

    int32_t frameCount() const override { return m_count; }
    int32_t nextFrame() const override { return m_next; }
    FrameTime lastDuration() const override { return m_duration; }

    Status decodeNext(CxImage* image) override {
        if (image) image->SetNumFrames(m_count);
        // Comes before any use of m_decoder, which is null after a failed constructor.
        if (!m_broken.ok()) return fail(image, m_broken);
        if (m_next >= m_count)
            return fail(image, Status(ErrorCode::kDamaged,
                                      "webp: frame " + std::to_string(m_next) + " is beyond the " +
                                          std::to_string(m_count) + " frames of the file"));
        uint8_t* canvas = nullptr;
        int timestamp = 0;
        // The canvas belongs to the decoder and is overwritten by the next call, so it is copied
        // out below and not freed here.
        if (!WebPAnimDecoderGetNext(m_decoder.get(), &canvas, &timestamp) || !canvas) {
            // Kept, so later calls fail the same way: the following frames would build on a canvas
            // that was never finished.
            m_broken = Status(ErrorCode::kDamaged,
                              "webp: frame " + std::to_string(m_next) + " cannot be decoded");
            return fail(image, m_broken);
        }
        // libwebp gives the time at which a frame ends, in milliseconds from the start. Timestamps
        // of 100 and then 250 make durations of 100/1000 and 150/1000.
        m_duration = {int64_t(timestamp) - m_lastTimestamp, 1000};
        m_lastTimestamp = timestamp;
        // Advanced before the pixels are stored, since the decoder has already moved on; running
        // out of memory below loses this frame but keeps the numbering in step.
        const int32_t index = m_next++;
        // A null image skips a frame: it is still composed, and its duration recorded, for the
        // sake of those after it.
        if (!image) return Status::Ok();
        if (!StoreRgba(canvas, m_width, m_height, size_t(m_width) * 4, ImageFormat::Webp, *image))
            return fail(image, Status(ErrorCode::kOutOfMemory, "webp: out of memory"));
        image->SetFrame(index);
        image->SetNumFrames(m_count);
        return Status::Ok();
    }

  private:
    static Status fail(CxImage* image, Status status) {
        if (image) image->Destroy();
        return status;
    }

    std::unique_ptr<WebPAnimDecoder, AnimDecoderFree> m_decoder;
    Status m_broken;
    uint32_t m_width = 0, m_height = 0;
    int32_t m_count = 0;
    int32_t m_next = 0;
    int64_t m_lastTimestamp = 0;
    FrameTime m_duration;
};

}  // namespace

// A bad file still yields a sequence; its error comes from the first decodeNext.
std::unique_ptr<FrameSequence> OpenWebpSequence(Bytes data) {
    return std::make_unique<WebpSequence>(data);
}

Status ReadWebp(Bytes data, int32_t frame, CxImage& image) {
    if (!startsLikeWebp(data))
        return failDecode(image, ErrorCode::kNotThisFormat, "webp: not a WebP file");
    return decodeGuarded(image, "webp",
                         [&] { return ReadSequenceFrame(ImageFormat::Webp, data, frame, image); });
}

}  // namespace codecs
