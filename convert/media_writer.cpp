// SPDX-License-Identifier: GPL-2.0-or-later
#include "convert/media_writer.h"

#include <stdlib.h>

#include <algorithm>
#include <cmath>

#include "convert/libav_encoder.h"
#include "platform/ffmpeg_ptr.h"
#include "platform/worker_threads.h"

namespace {

using namespace av;
using tessaline::ErrorCode;

// The encoders' own threads follow the CPUs this process may use, never the render's worker
// count: x264 decides differently with another number of threads, so the file is the same for
// every --jobs on one machine, and an MP4 made where another number of CPUs is allowed may
// differ in its bytes (not in its frames). More than 16 gain x264 and libvpx nothing here.
int EncoderThreads() {
    return std::clamp(tessaline::AvailableCpuCount(), 1, 16);
}
constexpr int kDefaultKeyInterval = 250;

struct Container {
    const char* muxer;
    const char* encoder;
    AVPixelFormat pixelFormat;
    const char* what;  // for messages
    const char* kind;
};

// SVT-AV1 takes no side under 64 and no odd one; those frames go to libaom, which takes any.
constexpr int kSvtAv1MinSide = 64;
bool svtAv1Takes(int width, int height) {
    return width >= kSvtAv1MinSide && height >= kSvtAv1MinSide && width % 2 == 0 && height % 2 == 0;
}

Container containerOf(OutputType type, const std::string& codec, int width, int height,
                      Chroma chroma) {
    // In 4:4:4 x264 codes High 4:4:4 Predictive, libvpx VP9 profile 1, and AV1 needs its
    // High profile, which SVT-AV1 does not code: libaom does.
    if (chroma == Chroma::k444) {
        Container c = containerOf(type, codec, width, height, Chroma::k420);
        c.pixelFormat = AV_PIX_FMT_YUV444P;
        if (codec == "av1") c.encoder = "libaom-av1";
        return c;
    }
    if (codec == "av1" && (type == OutputType::Mp4 || type == OutputType::WebM)) {
        return {type == OutputType::Mp4 ? "mp4" : "webm",
                svtAv1Takes(width, height) ? "libsvtav1" : "libaom-av1", AV_PIX_FMT_YUV420P, "AV1",
                type == OutputType::Mp4 ? "an MP4" : "a WebM"};
    }
    switch (type) {
        case OutputType::Mp4:
            return {"mp4", "libx264", AV_PIX_FMT_YUV420P, "H.264", "an MP4"};
        default:
            return {"webm", "libvpx-vp9", AV_PIX_FMT_YUV420P, "VP9", "a WebM"};
    }
}

// Brings the render's bottom-up 24-bit BGR pictures to the encoder's picture: rows top first,
// an odd side of an MP4 padded with the copied edge, then the colour conversion.
class LibavFrameConverter final : public MediaFrameConverter {
  public:
    LibavFrameConverter(const libav::PictureFormat& format, std::shared_ptr<libav::FramePool> pool)
        : m_converter(format, std::move(pool)) {}

    bool Convert(const CxImage& image, ConvertedMediaFrame& out) override {
        out = ConvertedMediaFrame{};
        const libav::PictureFormat& f = m_converter.format();
        if (!image.IsValid() || image.GetBpp() != 24 || image.GetWidth() != f.width ||
            image.GetHeight() != f.height) {
            return false;
        }
        // GetBits(0) is the bottom row.
        out.picture = m_converter.Convert(image.GetBits(0), image.GetEffWidth());
        return out.picture != nullptr;
    }

  private:
    libav::PictureConverter m_converter;
};

class LibavMediaWriter final : public MediaWriter {
  public:
    ~LibavMediaWriter() override { close(false); }

    tessaline::Status Open(const MediaSettings& settings) override;
    std::unique_ptr<MediaFrameConverter> MakeFrameConverter() const override;
    void Discard() override { close(false); }

  private:
    bool addConvertedFrame(ConvertedMediaFrame frame, ExactTime start, ExactTime end) override;
    bool finish() override;

    tessaline::Status refuse(tessaline::ErrorCode code, std::string reason) {
        fail(code, reason);
        close(false);
        return m_status;
    }
    tessaline::Status refuse(const tessaline::Status& why) {
        return refuse(why.code(), why.message());
    }
    bool close(bool commit);

    Container m_container{};
    libav::PictureFormat m_format;
    std::shared_ptr<libav::FramePool> m_pool;  // the converted pictures' buffers
    libav::Encoder m_encoder;
    int64_t m_lastPts = -1;
};

tessaline::Status LibavMediaWriter::Open(const MediaSettings& settings) {
    close(false);
    m_settings = settings;
    m_frames = 0;
    m_start = ExactTime{};
    m_lastPts = -1;
    m_status = tessaline::Status::Ok();
    if (!OutputTypeHasCodec(settings.type, settings.codec)) {
        return refuse(ErrorCode::kUnsupported, std::string(OutputTypeName(settings.type)) +
                                                   " has no codec \"" + settings.codec + "\"");
    }
    m_container = containerOf(settings.type, settings.codec, settings.width, settings.height,
                              settings.chroma);
    const Container& c = m_container;
    const bool av1 = settings.codec == "av1";

    if (settings.width < 1 || settings.height < 1 ||
        !imaging::withinBudget(settings.width, settings.height)) {
        return refuse(ErrorCode::kUnsupported, "unsupported frame size");
    }
    if (settings.rate.num <= 0 || settings.rate.den <= 0) {
        return refuse(ErrorCode::kUnsupported, "invalid frame rate");
    }
    const AVCodec* codec = avcodec_find_encoder_by_name(c.encoder);
    if (!codec) {
        return refuse(ErrorCode::kUnsupported, std::string("the installed FFmpeg has no ") +
                                                   c.encoder + " encoder for " + c.what);
    }
    // H.264 in 4:2:0 codes whole chroma samples: an odd side is coded one pixel larger, the
    // copied edge, and the container states the chosen size.
    // AV1 codes any size as it is.
    const bool evenOnly = settings.type == OutputType::Mp4 && !av1;
    m_format = libav::PictureFormat{settings.width,
                                    settings.height,
                                    evenOnly ? (settings.width + 1) & ~1 : settings.width,
                                    evenOnly ? (settings.height + 1) & ~1 : settings.height,
                                    c.pixelFormat,
                                    libav::Levels::StudioBt709,
                                    false};
    // MP4's index is moved to the front once it is complete; a WebM is written as it goes.
    const char* seeksBack = settings.type == OutputType::Mp4 ? "its index" : "";
    m_encoder.SetStop(settings.stop);
    if (tessaline::Status created =
            m_encoder.Create(settings.path, c.muxer, true, c.kind, seeksBack);
        !created.ok()) {
        return refuse(created);
    }

    libav::EncoderSettings e;
    e.codec = codec;
    e.name = c.encoder;
    e.width = m_format.codedWidth;
    e.height = m_format.codedHeight;
    e.pixelFormat = c.pixelFormat;
    e.timeBase = AVRational{settings.rate.den, settings.rate.num};
    e.frameRate = AVRational{settings.rate.num, settings.rate.den};
    e.streamWidth = settings.width;
    e.streamHeight = settings.height;
    e.packetDurations = true;
    const int quality = settings.quality >= 0 ? std::min(settings.quality, 100)
                                              : OutputTypeDefaultQuality(settings.type);
    e.threads = EncoderThreads();
    const int keyInterval = settings.keyInterval >= 1 ? settings.keyInterval : kDefaultKeyInterval;
    const bool constantQuality = settings.type == OutputType::WebM || av1;
    const int64_t bitRate = settings.bitRate;
    e.configure = [keyInterval, constantQuality, bitRate](AVCodecContext& enc) {
        enc.gop_size = keyInterval;
        if (constantQuality) enc.bit_rate = 0;
        // A size to fit: the encoder's own rate control aims at the bits per second.
        if (bitRate > 0) enc.bit_rate = bitRate;
        // Studio-range BT.709, tagged, as browsers and phones assume for video.
        enc.color_range = AVCOL_RANGE_MPEG;
        enc.color_primaries = AVCOL_PRI_BT709;
        enc.color_trc = AVCOL_TRC_BT709;
        enc.colorspace = AVCOL_SPC_BT709;
    };
    if (av1) {
        const std::string crf = std::to_string(Av1CrfFromQuality(quality));
        if (std::string(c.encoder) == "libsvtav1") {
            // SVT-AV1 prints its configuration to stderr unless told; only its errors here,
            // unless someone chose otherwise.
            setenv("SVT_LOG", "1", 0);
            // Preset 8 makes 1080p in less time than x264's medium preset on as many threads.
            // The colour description goes in the sequence header as well as the container's.
            e.codecOptions = {{"crf", crf},
                              {"preset", "8"},
                              {"svtav1-params", "lp=" + std::to_string(e.threads) +
                                                    ":color-primaries=1:transfer-characteristics="
                                                    "1:matrix-coefficients=1:color-range=0"}};
        } else {
            e.codecOptions = {{"crf", crf}, {"cpu-used", "6"}, {"row-mt", "1"}};
        }
        if (settings.type == OutputType::Mp4) e.muxOptions = {{"movflags", "+faststart"}};
    } else if (settings.type == OutputType::Mp4) {
        e.codecOptions = {{"crf", std::to_string(H264CrfFromQuality(quality))},
                          {"preset", "medium"}};
        e.muxOptions = {{"movflags", "+faststart"}};
    } else if (settings.type == OutputType::WebM) {
        e.codecOptions = {{"crf", std::to_string(Vp9CrfFromQuality(quality))},
                          {"row-mt", "1"},
                          {"deadline", "good"},
                          {"cpu-used", "4"}};
    }
    if (settings.bitRate > 0) {
        e.codecOptions.erase(
            std::remove_if(e.codecOptions.begin(), e.codecOptions.end(),
                           [](const auto& option) { return option.first == "crf"; }),
            e.codecOptions.end());
    }
    if (tessaline::Status started = m_encoder.Start(e); !started.ok()) return refuse(started);
    m_pool = std::make_shared<libav::FramePool>(m_format.pixelFormat, m_format.codedWidth,
                                                m_format.codedHeight);
    m_converter = MakeFrameConverter();
    return tessaline::Status::Ok();
}

std::unique_ptr<MediaFrameConverter> LibavMediaWriter::MakeFrameConverter() const {
    if (!m_encoder.IsOpen()) return nullptr;
    return std::make_unique<LibavFrameConverter>(m_format, m_pool);
}

bool LibavMediaWriter::addConvertedFrame(ConvertedMediaFrame frame, ExactTime start,
                                         ExactTime end) {
    if (!m_encoder.IsOpen() || failed()) {
        return failed() ? false : fail(ErrorCode::kUnsupported, "the file is not open");
    }
    AVFrame* picture = frame.picture.get();
    if (!picture || picture->width != m_format.codedWidth ||
        picture->height != m_format.codedHeight || picture->format != m_format.pixelFormat) {
        return fail(ErrorCode::kUnsupported, "frame: not a picture of this movie");
    }
    // In ticks of the rate: the exact start rounded, after the frame before.
    const AviRate rate = m_settings.rate;
    const int64_t pts = std::max(RoundedUnits(start, rate.num, rate.den), m_lastPts + 1);
    const int64_t duration = std::max<int64_t>(RoundedUnits(end, rate.num, rate.den) - pts, 1);
    if (const tessaline::Status added = m_encoder.Add(picture, pts, duration); !added.ok()) {
        return fail(added.code(), added.message());
    }
    m_lastPts = pts;
    ++m_frames;
    return true;
}

bool LibavMediaWriter::close(bool commit) {
    m_converter.reset();
    bool committed = false;
    const tessaline::Status closed = m_encoder.Close(commit && !failed(), true, &committed);
    if (!closed.ok() && !failed()) m_status = closed;
    return committed;
}

bool LibavMediaWriter::finish() {
    if (!m_encoder.IsCreated()) {
        return failed() ? false : fail(ErrorCode::kUnsupported, "the file is not open");
    }
    return close(true);
}

}  // namespace

bool MediaWriter::addFrame(const CxImage& image, FrameDuration duration) {
    ConvertedMediaFrame frame;
    if (m_converter && !failed() && !m_converter->Convert(image, frame)) {
        const bool fits = image.IsValid() && image.GetBpp() == 24 &&
                          image.GetWidth() == m_settings.width &&
                          image.GetHeight() == m_settings.height;
        if (fits) {
            m_status = frame.failure.ok() ? conversionFailure() : frame.failure;
        } else if (!image.IsValid()) {
            // The render hands on a black frame where a picture could not be read; none at
            // all is left only where memory ran out making one.
            m_status = tessaline::Status(ErrorCode::kOutOfMemory,
                                         "out of memory: the frame's picture could not be made");
        } else {
            m_status = tessaline::Status(ErrorCode::kUnsupported,
                                         "frame: not a 24-bit picture of the output size");
        }
        return false;
    }
    return addTimedFrame(std::move(frame), duration);
}

bool MediaWriter::addTimedFrame(ConvertedMediaFrame frame, FrameDuration duration) {
    if (failed()) return false;
    if (duration.num <= 0 || duration.den <= 0) {
        return fail(ErrorCode::kUnsupported, "frame: a duration must be longer than nothing");
    }
    // start + duration, exactly, in lowest terms.
    using Wide = __int128;
    Wide num = Wide{m_start.num} * duration.den + Wide{duration.num} * m_start.den;
    Wide den = Wide{m_start.den} * duration.den;
    for (Wide a = num, b = den;;) {
        if (b == 0) {
            num /= a;
            den /= a;
            break;
        }
        const Wide r = a % b;
        a = b;
        b = r;
    }
    if (num > INT64_MAX || den > INT64_MAX) {
        return fail(ErrorCode::kUnsupported, "frame: the durations cannot be added up exactly");
    }
    const ExactTime end{static_cast<int64_t>(num), static_cast<int64_t>(den)};
    if (!addConvertedFrame(std::move(frame), m_start, end)) return false;
    m_start = end;
    return true;
}

int64_t MediaWriter::RoundedUnits(ExactTime t, int64_t unitsNum, int64_t unitsDen) {
    using Wide = __int128;
    const Wide twice = Wide{2} * t.num * unitsNum + Wide{t.den} * unitsDen;
    const Wide whole = Wide{2} * t.den * unitsDen;
    return static_cast<int64_t>(twice / whole);
}

int H264CrfFromQuality(int quality) {
    return std::clamp(static_cast<int>(std::lround(51.0 - quality * 0.51)), 0, 51);
}
int Vp9CrfFromQuality(int quality) {
    return std::clamp(static_cast<int>(std::lround(63.0 - quality * 0.63)), 0, 63);
}

int Av1CrfFromQuality(int quality) {
    return Vp9CrfFromQuality(quality);
}

int64_t AnimationFrameStartMs(int64_t index, AviRate rate) {
    if (rate.num <= 0 || rate.den <= 0) return 0;
    const int64_t scaled = index * 1000 * rate.den;
    return (scaled + rate.num / 2) / rate.num;
}

std::unique_ptr<MediaWriter> MakeLibavMediaWriter() {
    return std::make_unique<LibavMediaWriter>();
}

std::unique_ptr<MediaWriter> MediaWriter::Create(OutputType type) {
    switch (OutputTypeWriter(type)) {
        case OutputWriter::Media:
            if (type == OutputType::Avif) return MakeAvifWriter();
            return type == OutputType::Apng ? MakeApngWriter() : MakeLibavMediaWriter();
        case OutputWriter::WebP:
            return MakeWebPAnimationWriter();
        default:
            return nullptr;
    }
}
