// SPDX-License-Identifier: GPL-2.0-or-later
#include "convert/avi_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include "convert/libav_encoder.h"
#include "convert/media_writer.h"
#include "platform/ffmpeg_ptr.h"

namespace {

using namespace av;

// One compression the writer knows how to set up. Every frame is a key frame unless the user
// asks for a longer interval: a movie of key frames can be cut and joined anywhere.
struct CodecEntry {
    const char* name;
    const char* encoder;
    AVPixelFormat pixelFormat;
    // 4:2:0 encoders that refuse odd sizes get a full-resolution chroma format instead.
    AVPixelFormat oddSizeFormat;
    int qscale;  // fixed quantiser for the lossy codecs; 0 = the codec's own rate control
    const char* description;
    // Whole frames encoded side by side on the writer's threads. Only for encoders that code
    // each frame alone and write the same bytes with any number of threads.
    bool frameThreads = false;
};

constexpr CodecEntry kCodecs[] = {
    {"uncompressed", "rawvideo", AV_PIX_FMT_BGR24, AV_PIX_FMT_BGR24, 0,
     "Uncompressed 24-bit RGB (full frames, large files)"},
    // Full-range 4:2:0, as JPEG pictures are (set up in Open).
    {"mjpeg", "mjpeg", AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, 3, "Motion JPEG", true},
    {"ffv1", "ffv1", AV_PIX_FMT_BGR0, AV_PIX_FMT_BGR0, 0, "FFV1 (lossless)"},
    {"huffyuv", "huffyuv", AV_PIX_FMT_RGB24, AV_PIX_FMT_RGB24, 0, "HuffYUV (lossless)", true},
    {"mpeg4", "mpeg4", AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, 3, "MPEG-4 Part 2"},
    {"h264", "libx264", AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV444P, 0, "H.264 (x264)"},
};

bool codecAvailable(const CodecEntry& entry) {
    const AVCodec* codec = avcodec_find_encoder_by_name(entry.encoder);
    const AVOutputFormat* avi = av_guess_format("avi", nullptr, nullptr);
    return codec && avi && avformat_query_codec(avi, codec->id, FF_COMPLIANCE_NORMAL) == 1;
}

const CodecEntry* findCodec(const std::string& name) {
    for (const CodecEntry& entry : kCodecs)
        if (name == entry.name) return codecAvailable(entry) ? &entry : nullptr;
    return nullptr;
}

// What the chooser's quality and key-frame interval mean for a codec: the defaults it is
// offered with; -1 where it has no such setting. The lossy codecs' defaults are those of the
// table above (quantiser 3, x264 CRF 20); every frame is a key frame unless asked otherwise.
struct CodecTuning {
    int defaultQuality;
    int defaultKeyInterval;
};
CodecTuning tuningOf(const std::string& name) {
    if (name == "mjpeg") return {97, -1};
    if (name == "mpeg4") return {97, 1};
    if (name == "h264") return {61, 1};
    if (name == "ffv1") return {-1, 1};
    return {-1, -1};
}
// Quality 0..100 onto the fixed quantiser 31..2 (97 -> 3) x264's CRF is the
// web movies' (H264CrfFromQuality: 61 -> 20).
int qscaleFromQuality(int quality) {
    return std::clamp(static_cast<int>(std::lround(31.0 - quality * 0.29)), 2, 31);
}

}  // namespace

AviRate AviRateFromFrameRate(double frameRate) {
    // The options dialog takes rates with two decimals (0.01..60), but the render hands them
    // on in single precision: 29.97 arrives as 29.9699993... Rounding back to hundredths
    // recovers what was typed, and the reduced fraction keeps 15 as 15/1 and 0.5 as 1/2.
    if (!std::isfinite(frameRate) || frameRate <= 0.0) return {0, 1};
    const double hundredths = std::round(frameRate * 100.0);
    if (hundredths < 1.0 || hundredths > std::numeric_limits<int>::max()) return {0, 1};
    const int num = static_cast<int>(hundredths);
    const int divisor = std::gcd(num, 100);
    return {num / divisor, 100 / divisor};
}

std::vector<AviCodecChoice> AvailableAviCodecs() {
    std::vector<AviCodecChoice> choices;
    for (const CodecEntry& entry : kCodecs)
        if (codecAvailable(entry)) {
            const CodecTuning tuning = tuningOf(entry.name);
            choices.push_back(
                {entry.name, entry.description, tuning.defaultQuality, tuning.defaultKeyInterval});
        }
    return choices;
}

// Brings the DIB's rows to the encoder's picture: a copy for raw RGB, else the colour
// conversion. Set up by Open; converters for other threads take its format.
struct AviFrameConverter::Conversion {
    explicit Conversion(const libav::PictureFormat& format) : converter(format) {}
    libav::PictureConverter converter;
};

AviFrameConverter::AviFrameConverter(std::unique_ptr<Conversion> conversion)
    : m_conversion(std::move(conversion)) {}
AviFrameConverter::~AviFrameConverter() = default;

av::FramePtr AviFrameConverter::Convert(const CxImage& image) {
    const libav::PictureFormat& f = m_conversion->converter.format();
    if (!image.IsValid() || image.GetBpp() != 24 || image.GetWidth() != f.width ||
        image.GetHeight() != f.height) {
        return nullptr;
    }
    // GetBits(0) is the DIB's first stored row, the bottom one.
    return m_conversion->converter.Convert(image.GetBits(0), image.GetEffWidth());
}

struct CAviWriter::State {
    std::string path;
    int expectedWidth = -1;
    int expectedHeight = -1;
    int frameCount = 0;
    bool ready = true;
    tessaline::Status status;  // the last failure; GetLastError is its message

    // Set by Open.
    int width = 0;
    int height = 0;
    int keyInterval = 1;
    int encoderThreads = 1;
    libav::PictureFormat format;
    std::unique_ptr<libav::PictureConverter> conversion;  // AddFrame's, on the writer's thread
    // The movie being written: a temporary file beside the target until Finish renames it.
    libav::Encoder encoder;
    FramePtr frame;

    // A failure that leaves the writer not ready; the reason is kept for GetLastError as well.
    tessaline::Status refuse(tessaline::ErrorCode code, std::string reason) {
        ready = false;
        return reject(code, std::move(reason));
    }
    tessaline::Status refuse(const tessaline::Status& why) {
        return refuse(why.code(), why.message());
    }
    // A frame refused while the writer stays ready.
    const tessaline::Status& reject(tessaline::ErrorCode code, std::string reason) {
        status = tessaline::Status(code, std::move(reason));
        return status;
    }
    tessaline::Status notOpen() {
        if (status.ok())
            status = tessaline::Status(tessaline::ErrorCode::kIo, "the AVI file is not open");
        return status;
    }
    // Encodes the movie's next frame.
    tessaline::Status addPicture(AVFrame* picture);
    // Flushes the encoder and writes the trailer and index, closes the file, then lets go of
    // everything. With `commit` the completed file replaces the target; otherwise, or when
    // completing fails, the temporary file is removed and the target is left as it was. A
    // failed flush still leaves the frames written so far: the trailer makes them playable.
    bool close(bool commit) {
        bool committed = false;
        const tessaline::Status closed = encoder.Close(commit, false, &committed);
        if (!closed.ok()) status = closed;
        conversion.reset();
        frame.reset();
        return committed;
    }
};

CAviWriter::CAviWriter(std::string outputPath, int expectedWidth, int expectedHeight)
    : m_state(std::make_unique<State>()) {
    m_state->path = std::move(outputPath);
    m_state->expectedWidth = expectedWidth;
    m_state->expectedHeight = expectedHeight;
}

CAviWriter::~CAviWriter() {
    // A movie no frame reached was never a render's result (its set-up failed after the file
    // was opened): it does not replace anything.
    m_state->close(!m_state->encoder.WriteFailed() && m_state->frameCount > 0);
}

tessaline::Status CAviWriter::FinishOutput() {
    State& s = *m_state;
    if (!s.encoder.IsCreated()) return s.notOpen();
    s.ready = false;
    if (s.close(true)) return tessaline::Status::Ok();
    return s.status.ok() ? tessaline::Status(tessaline::ErrorCode::kIo, "the AVI file is not whole")
                         : s.status;
}

bool CAviWriter::Finish() {
    return FinishOutput().ok();
}

void CAviWriter::Discard() {
    m_state->ready = false;
    m_state->close(false);
}

tessaline::Status CAviWriter::OpenOutput(const AviCompressorChooser& choose,
                                         const BITMAPINFOHEADER& format, AviRate rate) {
    using tessaline::ErrorCode;
    State& s = *m_state;
    s.close(false);
    s.frameCount = 0;
    s.ready = false;

    if (format.biBitCount != 24 || format.biCompression != 0 || format.biWidth <= 0 ||
        format.biHeight <= 0 || !imaging::withinBudget(format.biWidth, format.biHeight)) {
        return s.refuse(ErrorCode::kUnsupported,
                        "unsupported stream format (a bottom-up 24-bit picture is needed)");
    }
    if (rate.num <= 0 || rate.den <= 0) {
        return s.refuse(ErrorCode::kUnsupported, "invalid frame rate " + std::to_string(rate.num) +
                                                     "/" + std::to_string(rate.den));
    }
    // The movie is written to a file of its own beside the target and renamed over it only
    // when complete, so an earlier file survives a failed or interrupted render.
    if (tessaline::Status created =
            s.encoder.Create(s.path, "avi", false, "an AVI movie", "its index");
        !created.ok()) {
        return s.refuse(created);
    }

    AviCompression choice;
    if (!choose || !choose(choice)) {
        return s.refuse(ErrorCode::kCancelled, "no compression chosen");
    }
    const std::string& codecName = choice.name;
    const CodecEntry* entry = findCodec(codecName);
    if (!entry) {
        return s.refuse(ErrorCode::kUnsupported,
                        "compression \"" + codecName + "\" is not available");
    }
    const AVCodec* codec = avcodec_find_encoder_by_name(entry->encoder);

    s.width = format.biWidth;
    s.height = format.biHeight;
    const bool oddSize = (s.width % 2) != 0 || (s.height % 2) != 0;
    const AVPixelFormat pixelFormat = oddSize ? entry->oddSizeFormat : entry->pixelFormat;
    const CodecTuning tuning = tuningOf(codecName);
    const int quality = tuning.defaultQuality < 0 ? -1
                        : choice.quality >= 0     ? std::min(choice.quality, 100)
                                                  : tuning.defaultQuality;
    s.keyInterval = tuning.defaultKeyInterval < 0 ? 1
                    : choice.keyInterval >= 1     ? choice.keyInterval
                                                  : tuning.defaultKeyInterval;
    const bool fullRange = codec->id == AV_CODEC_ID_MJPEG;

    libav::EncoderSettings settings;
    settings.codec = codec;
    settings.name = codecName;
    settings.width = s.width;
    settings.height = s.height;
    settings.pixelFormat = pixelFormat;
    settings.timeBase = AVRational{rate.den, rate.num};
    settings.frameRate = AVRational{rate.num, rate.den};
    // libavcodec's default is one thread; slice threads are never asked for, as they would
    // change how pictures are cut.
    settings.threads = entry->frameThreads ? s.encoderThreads : 1;
    settings.frameThreads = true;
    const int keyInterval = s.keyInterval;
    const int qscale =
        entry->qscale > 0 ? (quality >= 0 ? qscaleFromQuality(quality) : entry->qscale) : 0;
    settings.configure = [keyInterval, qscale, fullRange](AVCodecContext& enc) {
        enc.gop_size = keyInterval;
        enc.max_b_frames = 0;
        if (qscale > 0) {
            enc.flags |= AV_CODEC_FLAG_QSCALE;
            enc.global_quality = FF_QP2LAMBDA * qscale;
        }
        if (fullRange) enc.color_range = AVCOL_RANGE_JPEG;
    };
    if (std::strcmp(entry->encoder, "libx264") == 0) {
        settings.codecOptions.emplace_back("crf", std::to_string(H264CrfFromQuality(quality)));
    }
    // Players know MPEG-4 Part 2 in AVI best under the XVID tag; FFmpeg's own is FMP4.
    if (codec->id == AV_CODEC_ID_MPEG4) settings.codecTag = MKTAG('X', 'V', 'I', 'D');
    // The AVI format keeps uncompressed RGB bottom-up under a positive height, as every DIB
    // reader expects; libavformat writes it top-down with a negative height unless told the
    // rows already come bottom-up. They do: the DIB's rows are fed as they are stored.
    const bool rowsAsStored = entry->pixelFormat == AV_PIX_FMT_BGR24;
    if (rowsAsStored) settings.muxOptions.emplace_back("flipped_raw_rgb", "1");
    if (tessaline::Status started = s.encoder.Start(settings); !started.ok()) {
        return s.refuse(started);
    }

    s.frame = NewFrame(pixelFormat, s.width, s.height);
    if (!s.frame) return s.refuse(ErrorCode::kOutOfMemory, "out of memory");
    s.format = libav::PictureFormat{
        s.width,     s.height,
        s.width,     s.height,
        pixelFormat, fullRange ? libav::Levels::FullRangeBt601 : libav::Levels::Default,
        rowsAsStored};
    s.conversion = std::make_unique<libav::PictureConverter>(s.format);
    if (tessaline::Status setUp = s.conversion->SetUp(); !setUp.ok()) {
        return s.refuse(setUp.code(),
                        setUp.code() == ErrorCode::kOutOfMemory
                            ? setUp.message()
                            : "cannot convert pictures for the " + codecName + " encoder");
    }
    s.status = tessaline::Status::Ok();
    s.ready = true;
    return tessaline::Status::Ok();
}

int CAviWriter::Open(const AviCompressorChooser& choose, const BITMAPINFOHEADER& format,
                     AviRate rate) {
    return OpenOutput(choose, format, rate).ok() ? 1 : 0;
}

bool CAviWriter::AddFrame(const void* dib, size_t size) {
    return AppendFrame(dib, size).ok();
}

tessaline::Status CAviWriter::AppendFrame(const void* dib, size_t size) {
    using tessaline::ErrorCode;
    State& s = *m_state;
    if (!s.ready || !s.encoder.IsOpen()) return s.notOpen();
    if (!dib || size < sizeof(BITMAPINFOHEADER))
        return s.reject(ErrorCode::kDamaged, "frame: no bitmap");
    BITMAPINFOHEADER head;
    std::memcpy(&head, dib, sizeof head);
    if (head.biSize < sizeof head || head.biBitCount != 24 || head.biCompression != 0 ||
        head.biWidth <= 0 || head.biHeight <= 0 || head.biClrUsed > 256) {
        return s.reject(ErrorCode::kUnsupported, "frame: not a bottom-up 24-bit bitmap");
    }
    if ((s.expectedWidth >= 0 && head.biWidth != s.expectedWidth) ||
        (s.expectedHeight >= 0 && head.biHeight != s.expectedHeight) || head.biWidth != s.width ||
        head.biHeight != s.height) {
        return s.reject(ErrorCode::kUnsupported,
                        "frame: " + std::to_string(head.biWidth) + "x" +
                            std::to_string(head.biHeight) + " differs from the movie's " +
                            std::to_string(s.width) + "x" + std::to_string(s.height));
    }
    const uint64_t stride = imaging::rowStride(static_cast<uint64_t>(head.biWidth), 24);
    const uint64_t pixelBytes = stride * static_cast<uint64_t>(head.biHeight);
    const uint64_t pixelOffset = uint64_t{head.biSize} + 4ull * head.biClrUsed;
    if ((head.biSizeImage != 0 && head.biSizeImage < pixelBytes) ||
        pixelOffset + pixelBytes > size) {
        return s.reject(ErrorCode::kDamaged, "frame: pixel data shorter than the header says");
    }
    s.expectedWidth = head.biWidth;
    s.expectedHeight = head.biHeight;

    const uint8_t* rows = static_cast<const uint8_t*>(dib) + pixelOffset;
    AVFrame* frame = s.frame.get();
    if (av_frame_make_writable(frame) < 0)
        return s.refuse(ErrorCode::kOutOfMemory, "out of memory");
    if (!s.conversion->Convert(rows, stride, frame))
        return s.refuse(ErrorCode::kOutOfMemory, "out of memory");
    return s.addPicture(frame);
}

bool CAviWriter::AddConvertedFrame(av::FramePtr picture) {
    return AppendConvertedFrame(std::move(picture)).ok();
}

tessaline::Status CAviWriter::AppendConvertedFrame(av::FramePtr picture) {
    State& s = *m_state;
    if (!s.ready || !s.encoder.IsOpen()) return s.notOpen();
    if (!picture || picture->width != s.width || picture->height != s.height ||
        picture->format != s.format.pixelFormat) {
        return s.reject(tessaline::ErrorCode::kUnsupported,
                        "frame: not a picture made for this movie");
    }
    return s.addPicture(picture.get());
}

tessaline::Status CAviWriter::State::addPicture(AVFrame* picture) {
    picture->pict_type = keyInterval == 1 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    picture->quality = encoder.context()->global_quality;
    if (tessaline::Status added = encoder.Add(picture, frameCount, 0); !added.ok()) {
        ready = false;
        status = added;
        return status;
    }
    ++frameCount;
    return tessaline::Status::Ok();
}

std::unique_ptr<AviFrameConverter> CAviWriter::MakeFrameConverter() const {
    const State& s = *m_state;
    if (!s.ready || !s.encoder.IsOpen()) return nullptr;
    return std::unique_ptr<AviFrameConverter>(
        new AviFrameConverter(std::make_unique<AviFrameConverter::Conversion>(s.format)));
}

bool CAviWriter::IsReady() const {
    return m_state->ready && m_state->encoder.IsOpen();
}

int CAviWriter::GetFrameCount() const {
    return m_state->frameCount;
}

void CAviWriter::SetStop(std::stop_token stop) {
    m_state->encoder.SetStop(std::move(stop));
}

void CAviWriter::SetEncoderThreads(int threads) {
    m_state->encoderThreads = std::clamp(threads, 1, 16);
}

const std::string& CAviWriter::GetLastError() const {
    return m_state->status.message();
}
