// SPDX-License-Identifier: GPL-2.0-or-later
// Animated WebP written as it comes: the file's header, then one frame chunk per frame as soon
// as the frame arrives, each frame compressed whole by libwebp's picture encoder (which the
// render's workers can run side by side). Nothing of the earlier frames is kept, so memory
// does not grow with the length of the animation, and every frame of the list stays a frame of
// its own with its own duration, also where two in a row are the same picture. The file's
// total size, unknown until the end, is filled in by Finish.
#include <unistd.h>
#include <webp/encode.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "convert/libav_encoder.h"
#include "convert/media_writer.h"
#include "imaging/transparency.h"
#include "platform/atomic_file.h"

namespace {

using tessaline::ErrorCode;

constexpr size_t kFileHeaderSize = 12;   // "RIFF", size, "WEBP"
constexpr size_t kChunkHeaderSize = 8;   // FourCC, size
constexpr size_t kFrameHeaderSize = 16;  // the frame chunk's own fields before the picture
constexpr uint32_t kMaxDuration = (1u << 24) - 1;
constexpr uint8_t kAnimationFlag = 0x02;
constexpr uint8_t kAlphaFlag = 0x10;
constexpr size_t kFlagsAt = kFileHeaderSize + kChunkHeaderSize;     // the extended header's flags
constexpr size_t kBackgroundAt = kFlagsAt + 10 + kChunkHeaderSize;  // the animation's colour
constexpr uint8_t kNoBlending = 0x02;  // the frame replaces its rectangle, alpha and all

void putLE(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void putFourCC(std::vector<uint8_t>& out, const char* code) {
    out.insert(out.end(), code, code + 4);
}
uint32_t readLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The settings of the picture encoder for a quality of 0..100.
bool configFor(int quality, WebPConfig& config) {
    if (!WebPConfigInit(&config)) return false;
    if (quality >= 100) {
        // Quality 100 is the lossless coder; its own quality is then the effort.
        config.lossless = 1;
        config.quality = 75;
    } else {
        config.quality = static_cast<float>(quality);
    }
    config.method = 4;
    // libwebp's own threads only split its analysis: the bytes stay the same.
    config.thread_level = 1;
    return WebPValidateConfig(&config) != 0;
}

// Compresses one frame into the chunks that make a frame chunk's picture: the picture
// encoder's file without its 12-byte file header.
class WebPFrameConverter final : public MediaFrameConverter {
  public:
    WebPFrameConverter(int width, int height, const WebPConfig& config)
        : m_width(width), m_height(height), m_config(config) {}

    bool Convert(const CxImage& image, ConvertedMediaFrame& out) override {
        out = ConvertedMediaFrame{};
        if (!image.IsValid() || image.GetBpp() != 24 || image.GetWidth() != m_width ||
            image.GetHeight() != m_height) {
            return false;
        }
        // libwebp's threads only split its analysis: where the system will not start one (a
        // small process limit) the frame is compressed on this thread alone, to the same bytes.
        // A frame with transparency keeps it; the lossless coder then keeps the colours under
        // its transparent pixels as they are too.
        out.alpha = imaging::IsTranslucent(image);
        WebPConfig config = m_config;
        if (out.alpha && config.lossless) config.exact = 1;
        int error = encode(image, config, out.alpha, out.data);
        if (error != VP8_ENC_OK && config.thread_level > 0) {
            config.thread_level = 0;
            error = encode(image, config, out.alpha, out.data);
        }
        if (error == VP8_ENC_OK) return true;
        out.data.clear();
        out.failure =
            error == VP8_ENC_ERROR_OUT_OF_MEMORY || error == VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY
                ? tessaline::Status(ErrorCode::kOutOfMemory,
                                    "out of memory: libwebp could not compress the frame")
                : tessaline::Status(
                      ErrorCode::kUnsupported,
                      "libwebp could not compress the frame (error " + std::to_string(error) + ")");
        return false;
    }

  private:
    // Compresses the picture into `data`: VP8_ENC_OK, or libwebp's error.
    int encode(const CxImage& image, const WebPConfig& config, bool alpha,
               std::vector<uint8_t>& data) const {
        data.clear();
        WebPPicture picture;
        if (!WebPPictureInit(&picture)) return VP8_ENC_ERROR_INVALID_CONFIGURATION;
        picture.width = m_width;
        picture.height = m_height;
        // The lossless coder works on the RGB values themselves; the lossy one on YUV, which
        // the import makes directly.
        picture.use_argb = config.lossless;
        WebPMemoryWriter memory;
        WebPMemoryWriterInit(&memory);
        picture.writer = WebPMemoryWrite;
        picture.custom_ptr = &memory;
        // The picture's rows are bottom-up BGR: the top row is the last one stored, read
        // with a negative stride. The import fails only where memory runs out.
        const int stride = static_cast<int>(image.GetEffWidth());
        int error = VP8_ENC_OK;
        const bool imported =
            alpha ? importBgra(image, picture)
                  : WebPPictureImportBGR(&picture, image.GetBits(m_height - 1), -stride) != 0;
        if (!imported) {
            error = VP8_ENC_ERROR_OUT_OF_MEMORY;
        } else if (!WebPEncode(&config, &picture)) {
            error =
                picture.error_code != VP8_ENC_OK ? picture.error_code : VP8_ENC_ERROR_OUT_OF_MEMORY;
        }
        WebPPictureFree(&picture);
        if (error == VP8_ENC_OK && !stripFileHeader(memory.mem, memory.size, data)) {
            error = VP8_ENC_ERROR_BAD_WRITE;
        }
        WebPMemoryWriterClear(&memory);
        return error;
    }

    // The picture with its alpha plane, as rows of blue, green, red, alpha from the top.
    bool importBgra(const CxImage& image, WebPPicture& picture) const {
        std::vector<uint8_t> rows;
        try {
            rows.resize(size_t(m_width) * size_t(m_height) * 4);
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (int y = 0; y < m_height; ++y) {
            const uint8_t* bits = image.GetBits(m_height - 1 - y);
            const uint8_t* alpha = image.AlphaGetPointer(0, m_height - 1 - y);
            uint8_t* out = &rows[size_t(y) * size_t(m_width) * 4];
            for (int x = 0; x < m_width; ++x, out += 4, bits += 3) {
                std::memcpy(out, bits, 3);
                out[3] = alpha[x];
            }
        }
        return WebPPictureImportBGRA(&picture, rows.data(), m_width * 4) != 0;
    }

    // Keeps the chunks after the file header, but an extended-format header chunk (which
    // the encoder writes only for features we do not use): a frame holds the picture alone.
    static bool stripFileHeader(const uint8_t* file, size_t size, std::vector<uint8_t>& out) {
        if (size < kFileHeaderSize + kChunkHeaderSize || std::memcmp(file, "RIFF", 4) != 0 ||
            std::memcmp(file + 8, "WEBP", 4) != 0) {
            return false;
        }
        size_t at = kFileHeaderSize;
        out.reserve(size - at);
        while (at + kChunkHeaderSize <= size) {
            const uint32_t payload = readLE32(file + at + 4);
            const size_t whole = kChunkHeaderSize + payload + (payload & 1);
            if (whole > size - at) return false;
            if (std::memcmp(file + at, "VP8X", 4) != 0) {
                out.insert(out.end(), file + at, file + at + whole);
            }
            at += whole;
        }
        return !out.empty();
    }

    const int m_width;
    const int m_height;
    const WebPConfig m_config;
};

class WebPAnimationWriter final : public MediaWriter {
  public:
    tessaline::Status Open(const MediaSettings& settings) override;
    std::unique_ptr<MediaFrameConverter> MakeFrameConverter() const override {
        if (!m_file) return nullptr;
        return std::make_unique<WebPFrameConverter>(m_settings.width, m_settings.height, m_config);
    }
    void Discard() override {
        if (m_file) m_file->Discard();
        m_file.reset();
        m_converter.reset();
    }

  private:
    bool addConvertedFrame(ConvertedMediaFrame frame, ExactTime start, ExactTime end) override;
    bool finish() override;
    bool write(const std::vector<uint8_t>& bytes);

    tessaline::Status conversionFailure() const override {
        return tessaline::Status(ErrorCode::kUnsupported, "libwebp could not compress the frame");
    }

    WebPConfig m_config{};
    std::unique_ptr<tessaline::WholeFileWriter> m_file;
    uint64_t m_size = 0;   // bytes written so far
    bool m_alpha = false;  // some frame holds transparency
};

tessaline::Status WebPAnimationWriter::Open(const MediaSettings& settings) {
    Discard();
    m_settings = settings;
    m_frames = 0;
    m_start = ExactTime{};
    m_size = 0;
    m_alpha = false;
    m_status = tessaline::Status::Ok();
    const auto refuse = [this](ErrorCode code, std::string why) {
        fail(code, std::move(why));
        Discard();
        return m_status;
    };
    if (settings.width < 1 || settings.height < 1 || settings.width > WEBP_MAX_DIMENSION ||
        settings.height > WEBP_MAX_DIMENSION) {
        return refuse(ErrorCode::kUnsupported, "a WebP animation cannot have this size");
    }
    if (settings.rate.num <= 0 || settings.rate.den <= 0) {
        return refuse(ErrorCode::kUnsupported, "invalid frame rate");
    }
    // The longest a frame lasts once rounded: the exact length rounded up.
    const int64_t longest =
        (int64_t{1000} * settings.rate.den + settings.rate.num - 1) / settings.rate.num;
    if (longest > kMaxDuration) {
        return refuse(ErrorCode::kUnsupported, "the frames are too long for a WebP animation");
    }
    const int quality = settings.quality >= 0 ? std::min(settings.quality, 100)
                                              : OutputTypeDefaultQuality(OutputType::WebP);
    if (!configFor(quality, m_config)) {
        return refuse(ErrorCode::kUnsupported, "libwebp refuses the settings");
    }
    m_file = std::make_unique<tessaline::WholeFileWriter>(settings.path);
    m_file->SetStop(settings.stop);
    if (tessaline::Status opened = m_file->Open(); !opened.ok()) {
        m_file.reset();
        return refuse(opened.code(), opened.message());
    }
    if (tessaline::Status seekable =
            libav::RefuseUnseekable(m_file->Fd(), "a WebP animation", "its length");
        !seekable.ok()) {
        return refuse(seekable.code(), seekable.message());
    }

    // The file header (its size filled in by Finish), the extended header with the animation
    // flag and the canvas, and the animation's loop count and background.
    std::vector<uint8_t> head;
    putFourCC(head, "RIFF");
    putLE(head, 0, 4);
    putFourCC(head, "WEBP");
    putFourCC(head, "VP8X");
    putLE(head, 10, 4);
    head.push_back(kAnimationFlag);
    putLE(head, 0, 3);
    putLE(head, static_cast<uint32_t>(settings.width - 1), 3);
    putLE(head, static_cast<uint32_t>(settings.height - 1), 3);
    putFourCC(head, "ANIM");
    putLE(head, 6, 4);
    putLE(head, 0xff000000u, 4);  // opaque black
    putLE(head, 0, 2);            // loops forever
    if (!write(head)) return refuse(m_status.code(), m_status.message());
    m_converter = MakeFrameConverter();
    return tessaline::Status::Ok();
}

bool WebPAnimationWriter::write(const std::vector<uint8_t>& bytes) {
    if (const tessaline::Status wrote = m_file->Write(bytes.data(), bytes.size()); !wrote.ok()) {
        m_status = wrote;
        return false;
    }
    m_size += bytes.size();
    return true;
}

bool WebPAnimationWriter::addConvertedFrame(ConvertedMediaFrame frame, ExactTime start,
                                            ExactTime end) {
    if (!m_file || failed()) {
        return failed() ? false : fail(ErrorCode::kUnsupported, "the animation is not open");
    }
    const std::vector<uint8_t>& picture = frame.data;
    if (picture.empty() || picture.size() % 2 != 0) {
        return fail(ErrorCode::kUnsupported, "frame: not a picture of this animation");
    }
    // A RIFF file counts its bytes in 32 bits.
    const uint64_t chunk = kChunkHeaderSize + kFrameHeaderSize + picture.size();
    if (m_size + chunk - 8 > UINT32_MAX) {
        return fail(ErrorCode::kTooLarge,
                    "the animation has grown past the 4 GiB a WebP file can hold");
    }
    // A frame starts at its exact time rounded to the millisecond and lasts until the next
    // one starts: the rounding is carried, so the whole length is right.
    const int64_t duration = RoundedUnits(end, 1000, 1) - RoundedUnits(start, 1000, 1);
    if (duration > kMaxDuration) {
        return fail(ErrorCode::kUnsupported, "a frame lasts too long for a WebP animation");
    }
    std::vector<uint8_t> head;
    head.reserve(kChunkHeaderSize + kFrameHeaderSize);
    putFourCC(head, "ANMF");
    putLE(head, static_cast<uint32_t>(kFrameHeaderSize + picture.size()), 4);
    putLE(head, 0, 3);  // at the canvas's top left corner
    putLE(head, 0, 3);
    putLE(head, static_cast<uint32_t>(m_settings.width - 1), 3);
    putLE(head, static_cast<uint32_t>(m_settings.height - 1), 3);
    putLE(head, static_cast<uint32_t>(duration), 3);
    head.push_back(kNoBlending);
    if (!write(head) || !write(picture)) return false;
    m_alpha = m_alpha || frame.alpha;
    ++m_frames;
    return true;
}

bool WebPAnimationWriter::finish() {
    if (!m_file)
        return failed() ? false : fail(ErrorCode::kUnsupported, "the animation is not open");
    if (failed() || m_frames == 0) {
        if (!failed()) fail(ErrorCode::kUnsupported, "no frames");
        Discard();
        return false;
    }
    uint8_t size[4];
    const uint32_t riffSize = static_cast<uint32_t>(m_size - 8);
    for (int i = 0; i < 4; ++i) size[i] = static_cast<uint8_t>(riffSize >> (8 * i));
    ssize_t put = ::pwrite(m_file->Fd(), size, sizeof size, 4);
    // With transparency the header says so, and the canvas starts transparent.
    const uint8_t flags = kAnimationFlag | kAlphaFlag;
    const uint8_t clear[4] = {0, 0, 0, 0};
    if (put == static_cast<ssize_t>(sizeof size) && m_alpha) {
        put = ::pwrite(m_file->Fd(), &flags, 1, kFlagsAt) == 1 &&
                      ::pwrite(m_file->Fd(), clear, sizeof clear, kBackgroundAt) ==
                          static_cast<ssize_t>(sizeof clear)
                  ? static_cast<ssize_t>(sizeof size)
                  : -1;
    }
    if (put != static_cast<ssize_t>(sizeof size)) {
        fail(ErrorCode::kIo, "cannot complete " + m_settings.path + ": " +
                                 (put < 0 ? std::strerror(errno) : "short write"));
        Discard();
        return false;
    }
    m_converter.reset();
    const tessaline::Status committed = m_file->Commit();
    m_file.reset();
    if (!committed.ok()) m_status = committed;
    return committed.ok();
}

}  // namespace

std::unique_ptr<MediaWriter> MakeWebPAnimationWriter() {
    return std::make_unique<WebPAnimationWriter>();
}
