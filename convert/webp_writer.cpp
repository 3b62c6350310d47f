// SPDX-License-Identifier: GPL-2.0-or-later
// Animated WebP through libwebp's animation encoder. The encoder keeps each frame as it
// compressed it (only its changed rectangle) and assembles the file at the end; the file is
// then written whole through a WholeFileWriter.
#include <webp/encode.h>
#include <webp/mux.h>

#include <memory>
#include <vector>

#include "convert/media_writer.h"
#include "platform/atomic_file.h"

namespace {

struct AnimEncoderFree {
    void operator()(WebPAnimEncoder* p) const { WebPAnimEncoderDelete(p); }
};
using AnimEncoderPtr = std::unique_ptr<WebPAnimEncoder, AnimEncoderFree>;

class WebPAnimationWriter final : public MediaWriter {
  public:
    tessaline::Status Open(const MediaSettings& settings) override;
    bool AddFrame(const CxImage& image) override;
    bool Finish() override;
    void Discard() override {
        m_encoder.reset();
        m_open = false;
    }

  private:
    MediaSettings m_settings;
    WebPConfig m_config{};
    AnimEncoderPtr m_encoder;
    std::vector<uint8_t> m_rows;  // one frame's RGB rows, top first
    bool m_open = false;
    bool m_failed = false;
};

tessaline::Status WebPAnimationWriter::Open(const MediaSettings& settings) {
    using tessaline::ErrorCode;
    Discard();
    m_settings = settings;
    m_frames = 0;
    m_failed = false;
    m_error.clear();
    const auto refuse = [this](ErrorCode code, std::string why) {
        m_error = why;
        Discard();
        return tessaline::Status(code, std::move(why));
    };
    if (settings.width < 1 || settings.height < 1 || settings.width > WEBP_MAX_DIMENSION ||
        settings.height > WEBP_MAX_DIMENSION) {
        return refuse(ErrorCode::kUnsupported, "a WebP animation cannot have this size");
    }
    if (settings.rate.num <= 0 || settings.rate.den <= 0) {
        return refuse(ErrorCode::kUnsupported, "invalid frame rate");
    }
    // A frame lasts at most 2^24 - 1 ms in a WebP animation.
    if (AnimationFrameStartMs(1, settings.rate) >= (1 << 24)) {
        return refuse(ErrorCode::kUnsupported, "the frames are too long for a WebP animation");
    }
    // The target is checked now: the file itself is only written after the last frame.
    if (std::string why; !tessaline::CheckOutputLocation(settings.path, why)) {
        return refuse(ErrorCode::kIo, std::move(why));
    }

    const int quality = settings.quality >= 0 ? std::min(settings.quality, 100)
                                              : OutputTypeDefaultQuality(OutputType::WebP);
    if (!WebPConfigInit(&m_config)) return refuse(ErrorCode::kUnsupported, "libwebp mismatch");
    if (quality >= 100) {
        // Quality 100 is the lossless coder; its own quality is then the effort.
        m_config.lossless = 1;
        m_config.quality = 75;
    } else {
        m_config.quality = static_cast<float>(quality);
    }
    m_config.method = 4;
    // libwebp's threads only split its analysis: the bytes stay the same.
    m_config.thread_level = 1;
    if (!WebPValidateConfig(&m_config)) {
        return refuse(ErrorCode::kUnsupported, "libwebp refuses the settings");
    }

    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options)) {
        return refuse(ErrorCode::kUnsupported, "libwebp mismatch");
    }
    options.anim_params.loop_count = 0;  // forever
    options.anim_params.bgcolor = 0xff000000;
    options.allow_mixed = 0;
    m_encoder.reset(WebPAnimEncoderNew(settings.width, settings.height, &options));
    if (!m_encoder) return refuse(ErrorCode::kOutOfMemory, "cannot set up the WebP encoder");
    m_rows.assign(static_cast<size_t>(settings.width) * 3 * static_cast<size_t>(settings.height),
                  0);
    m_open = true;
    return tessaline::Status::Ok();
}

bool WebPAnimationWriter::AddFrame(const CxImage& image) {
    if (!m_open || m_failed) {
        if (m_error.empty()) m_error = "the animation is not open";
        return false;
    }
    const int width = m_settings.width;
    const int height = m_settings.height;
    if (!image.IsValid() || image.GetBpp() != 24 || image.GetWidth() != width ||
        image.GetHeight() != height) {
        m_error = "frame: not a 24-bit picture of the output size";
        m_failed = true;
        return false;
    }
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    for (int y = 0; y < height; ++y) {
        const uint8_t* from = image.GetBits(height - 1 - y);
        uint8_t* to = m_rows.data() + static_cast<size_t>(y) * rowBytes;
        for (int x = 0; x < width; ++x) {
            to[3 * x] = from[3 * x + 2];
            to[3 * x + 1] = from[3 * x + 1];
            to[3 * x + 2] = from[3 * x];
        }
    }
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) {
        m_error = "libwebp mismatch";
        m_failed = true;
        return false;
    }
    picture.width = width;
    picture.height = height;
    picture.use_argb = 1;
    const bool imported =
        WebPPictureImportRGB(&picture, m_rows.data(), static_cast<int>(rowBytes)) != 0;
    const bool added =
        imported &&
        WebPAnimEncoderAdd(m_encoder.get(), &picture,
                           static_cast<int>(AnimationFrameStartMs(m_frames, m_settings.rate)),
                           &m_config) != 0;
    WebPPictureFree(&picture);
    if (!added) {
        const char* why = imported ? WebPAnimEncoderGetError(m_encoder.get()) : nullptr;
        m_error =
            std::string("WebP encoding failed") + (why && *why ? std::string(": ") + why : "");
        m_failed = true;
        return false;
    }
    ++m_frames;
    return true;
}

bool WebPAnimationWriter::Finish() {
    if (!m_open) {
        if (m_error.empty()) m_error = "the animation is not open";
        return false;
    }
    if (m_failed || m_frames == 0) {
        if (m_error.empty()) m_error = "no frames";
        Discard();
        return false;
    }
    const int64_t end = AnimationFrameStartMs(m_frames, m_settings.rate);
    WebPData data;
    WebPDataInit(&data);
    const bool assembled =
        end <= INT32_MAX &&
        WebPAnimEncoderAdd(m_encoder.get(), nullptr, static_cast<int>(end), nullptr) != 0 &&
        WebPAnimEncoderAssemble(m_encoder.get(), &data) != 0;
    if (!assembled) {
        const char* why = WebPAnimEncoderGetError(m_encoder.get());
        m_error = std::string("cannot assemble the WebP animation") +
                  (why && *why ? std::string(": ") + why : "");
        WebPDataClear(&data);
        Discard();
        return false;
    }
    m_encoder.reset();
    m_open = false;
    tessaline::WholeFileWriter file(m_settings.path);
    std::string why;
    const bool written =
        file.Open(why) && file.Write(data.bytes, data.size, why) && file.Commit(why);
    WebPDataClear(&data);
    if (!written) m_error = why;
    return written;
}

}  // namespace

std::unique_ptr<MediaWriter> MakeWebPAnimationWriter() {
    return std::make_unique<WebPAnimationWriter>();
}
