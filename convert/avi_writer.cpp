// SPDX-License-Identifier: GPL-2.0-or-later
#include "convert/avi_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include "platform/atomic_file.h"
#include "platform/ffmpeg_ptr.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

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
// Quality 0..100 onto the fixed quantiser 31..2 (97 -> 3) and onto x264's CRF 51..0 (61 -> 20).
int qscaleFromQuality(int quality) {
    return std::clamp(static_cast<int>(std::lround(31.0 - quality * 0.29)), 2, 31);
}
int crfFromQuality(int quality) {
    return std::clamp(static_cast<int>(std::lround(51.0 - quality * 0.51)), 0, 51);
}

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_make_error_string(text, sizeof text, code);
    return text;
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
// conversion. Set up by Open; converters for other threads are copies of its settings.
struct AviFrameConverter::Conversion {
    int width = 0;
    int height = 0;
    AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;
    bool rowsAsStored = false;  // raw RGB keeps the DIB's bottom-up rows (see Open)
    bool fullRange = false;     // JPEG's full-range levels
    // The DIB's rows top first, each followed by a copy of its last pixel, for the converter:
    // at an odd width its 4:2:0 chroma reads one pixel past the row, and its SIMD code reads
    // further; this frame's padding gives both something of the picture's own.
    FramePtr source;
    SwsPtr scaler;

    // The scaler and its source picture; an empty string when done, else what failed.
    std::string setUp();
    // Fills `frame` (writable, of the movie's size and format) from the rows of a bottom-up
    // 24-bit DIB.
    void convert(const uint8_t* rows, uint64_t stride, AVFrame* frame);
};

std::string AviFrameConverter::Conversion::setUp() {
    if (rowsAsStored) return {};
    scaler.reset(sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, pixelFormat,
                                SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
    if (!scaler) return "cannot convert pictures";
    source = NewFrame(AV_PIX_FMT_BGR24, width + 1, height);
    if (!source) return "out of memory";
    // Bytes right of the copied pixels stay zero rather than whatever the heap held.
    std::memset(source->data[0], 0,
                static_cast<size_t>(source->linesize[0]) * static_cast<size_t>(height));
    if (fullRange) {
        const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
        sws_setColorspaceDetails(scaler.get(), bt601, 1, bt601, 1, 0, 1 << 16, 1 << 16);
    }
    return {};
}

void AviFrameConverter::Conversion::convert(const uint8_t* rows, uint64_t stride, AVFrame* frame) {
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    if (rowsAsStored) {
        for (int y = 0; y < height; ++y)
            std::memcpy(frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0],
                        rows + y * stride, rowBytes);
        return;
    }
    // The encoders want the top row first: copy the DIB's rows from its last one backwards.
    for (int y = 0; y < height; ++y) {
        uint8_t* to = source->data[0] + static_cast<ptrdiff_t>(y) * source->linesize[0];
        std::memcpy(to, rows + (static_cast<uint64_t>(height) - 1 - y) * stride, rowBytes);
        std::memcpy(to + rowBytes, to + rowBytes - 3, 3);
    }
    sws_scale(scaler.get(), source->data, source->linesize, 0, height, frame->data,
              frame->linesize);
}

AviFrameConverter::AviFrameConverter(std::unique_ptr<Conversion> conversion)
    : m_conversion(std::move(conversion)) {}
AviFrameConverter::~AviFrameConverter() = default;

av::FramePtr AviFrameConverter::Convert(const CxImage& image) {
    const Conversion& c = *m_conversion;
    if (!image.IsValid() || image.GetBpp() != 24 || image.GetWidth() != c.width ||
        image.GetHeight() != c.height) {
        return nullptr;
    }
    // Set up on first use, on the thread that converts: setting up the converter costs as
    // much as converting a few frames.
    if (!m_setUp) {
        if (!m_conversion->setUp().empty()) return nullptr;
        m_setUp = true;
    }
    FramePtr frame = NewFrame(c.pixelFormat, c.width, c.height);
    if (!frame) return nullptr;
    // GetBits(0) is the DIB's first stored row, the bottom one.
    m_conversion->convert(image.GetBits(0), image.GetEffWidth(), frame.get());
    return frame;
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
    AviFrameConverter::Conversion conversion;
    OutputFormatPtr output;
    AVStream* stream = nullptr;  // owned by `output`
    CodecContextPtr encoder;
    FramePtr frame;
    PacketPtr packet;
    bool headerWritten = false;
    // The file being written: a temporary file beside the target until Finish renames it.
    std::unique_ptr<tessaline::WholeFileWriter> file;
    bool writeFailed = false;  // the disk refused bytes: what is there is not a whole movie

    // A failure that leaves the writer not ready; the reason is kept for GetLastError as well.
    tessaline::Status refuse(tessaline::ErrorCode code, std::string reason) {
        ready = false;
        return reject(code, std::move(reason));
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
    // Hands every packet the encoder has ready to the muxer.
    bool drainPackets();
    bool encode(AVFrame* picture);
    // Encodes the movie's next frame.
    tessaline::Status addPicture(AVFrame* picture);
    // Flushes the encoder and writes the trailer and index, closes the file, then lets go of
    // everything. With `commit` the completed file replaces the target; otherwise, or when
    // completing fails, the temporary file is removed and the target is left as it was.
    bool close(bool commit);
};

bool CAviWriter::State::drainPackets() {
    for (;;) {
        int ret = avcodec_receive_packet(encoder.get(), packet.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
        if (ret < 0) {
            reject(tessaline::ErrorCode::kUnsupported, "encoding failed: " + avError(ret));
            return false;
        }
        packet->stream_index = stream->index;
        av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
        ret = av_interleaved_write_frame(output.get(), packet.get());
        av_packet_unref(packet.get());
        if (ret < 0) {
            reject(tessaline::ErrorCode::kIo, "writing " + path + " failed: " + avError(ret));
            writeFailed = true;
            return false;
        }
    }
}

bool CAviWriter::State::encode(AVFrame* picture) {
    const int ret = avcodec_send_frame(encoder.get(), picture);
    if (ret < 0 && ret != AVERROR_EOF) {
        reject(tessaline::ErrorCode::kUnsupported, "encoding failed: " + avError(ret));
        return false;
    }
    return drainPackets();
}

bool CAviWriter::State::close(bool commit) {
    bool whole = !writeFailed;
    if (headerWritten) {
        // A failed flush still leaves the frames written so far; the trailer makes them
        // playable, so it is written regardless.
        if (encoder) encode(nullptr);
        const int ret = av_write_trailer(output.get());
        if (ret < 0 || writeFailed) {
            if (!writeFailed)
                reject(tessaline::ErrorCode::kIo, "writing " + path + " failed: " + avError(ret));
            whole = false;
        }
        headerWritten = false;
    } else if (output) {
        whole = false;  // never opened completely: nothing worth keeping
    }
    if (output && output->pb) {
        const int ret = avio_closep(&output->pb);
        if (ret < 0 && whole) {
            reject(tessaline::ErrorCode::kIo, "writing " + path + " failed: " + avError(ret));
            whole = false;
        }
    }
    conversion.scaler.reset();
    conversion.source.reset();
    frame.reset();
    packet.reset();
    encoder.reset();
    stream = nullptr;
    output.reset();

    bool committed = false;
    if (file) {
        if (commit && whole) {
            const tessaline::Status done = file->Commit();
            committed = done.ok();
            if (!committed) status = done;
        } else {
            file->Discard();
        }
        file.reset();
    }
    return committed;
}

CAviWriter::CAviWriter(std::string outputPath, int expectedWidth, int expectedHeight)
    : m_state(std::make_unique<State>()) {
    m_state->path = std::move(outputPath);
    m_state->expectedWidth = expectedWidth;
    m_state->expectedHeight = expectedHeight;
}

CAviWriter::~CAviWriter() {
    // A movie no frame reached was never a render's result (its set-up failed after the file
    // was opened): it does not replace anything.
    m_state->close(!m_state->writeFailed && m_state->frameCount > 0);
}

tessaline::Status CAviWriter::FinishOutput() {
    State& s = *m_state;
    if (!s.file) return s.notOpen();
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
    s.writeFailed = false;

    if (format.biBitCount != 24 || format.biCompression != 0 || format.biWidth <= 0 ||
        format.biHeight <= 0 || !imaging::withinBudget(format.biWidth, format.biHeight)) {
        return s.refuse(ErrorCode::kUnsupported,
                        "unsupported stream format (a bottom-up 24-bit picture is needed)");
    }
    if (rate.num <= 0 || rate.den <= 0) {
        return s.refuse(ErrorCode::kUnsupported, "invalid frame rate " + std::to_string(rate.num) +
                                                     "/" + std::to_string(rate.den));
    }

    AVFormatContext* rawOutput = nullptr;
    int ret = avformat_alloc_output_context2(&rawOutput, nullptr, "avi", s.path.c_str());
    if (ret < 0 || !rawOutput) {
        return s.refuse(ErrorCode::kUnsupported, "cannot set up the AVI muxer: " + avError(ret));
    }
    s.output.reset(rawOutput);
    // The movie is written to a file of its own beside the target and renamed over it only
    // when complete, so an earlier file survives a failed or interrupted render.
    s.file = std::make_unique<tessaline::WholeFileWriter>(s.path);
    if (tessaline::Status opened = s.file->Open(); !opened.ok()) {
        s.file.reset();
        return s.refuse(opened.code(), opened.message());
    }
    // "file:" keeps a colon in the name from being read as a protocol.
    ret =
        avio_open(&s.output->pb, ("file:" + s.file->WritePath().string()).c_str(), AVIO_FLAG_WRITE);
    if (ret < 0) {
        return s.refuse(ErrorCode::kIo, "cannot create " + s.path + ": " + avError(ret));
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

    s.encoder.reset(avcodec_alloc_context3(codec));
    if (!s.encoder) {
        return s.refuse(ErrorCode::kOutOfMemory, "out of memory");
    }
    AVCodecContext* enc = s.encoder.get();
    enc->width = s.width;
    enc->height = s.height;
    enc->pix_fmt = pixelFormat;
    enc->time_base = AVRational{rate.den, rate.num};
    enc->framerate = AVRational{rate.num, rate.den};
    enc->sample_aspect_ratio = AVRational{1, 1};
    const CodecTuning tuning = tuningOf(codecName);
    const int quality = tuning.defaultQuality < 0 ? -1
                        : choice.quality >= 0     ? std::min(choice.quality, 100)
                                                  : tuning.defaultQuality;
    s.keyInterval = tuning.defaultKeyInterval < 0 ? 1
                    : choice.keyInterval >= 1     ? choice.keyInterval
                                                  : tuning.defaultKeyInterval;
    enc->gop_size = s.keyInterval;
    enc->max_b_frames = 0;
    if (entry->qscale > 0) {
        enc->flags |= AV_CODEC_FLAG_QSCALE;
        enc->global_quality =
            FF_QP2LAMBDA * (quality >= 0 ? qscaleFromQuality(quality) : entry->qscale);
    }
    const bool fullRange = codec->id == AV_CODEC_ID_MJPEG;
    if (fullRange) enc->color_range = AVCOL_RANGE_JPEG;
    if (s.output->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // libavcodec's default is one thread; slice threads are never asked for, as they would
    // change how pictures are cut.
    enc->thread_count = entry->frameThreads ? s.encoderThreads : 1;
    enc->thread_type = FF_THREAD_FRAME;

    const auto openEncoder = [&] {
        AVDictionary* codecOptions = nullptr;
        if (std::strcmp(entry->encoder, "libx264") == 0) {
            av_dict_set(&codecOptions, "crf", std::to_string(crfFromQuality(quality)).c_str(), 0);
        }
        const int opened = avcodec_open2(enc, codec, &codecOptions);
        av_dict_free(&codecOptions);
        return opened;
    };
    const int threads = enc->thread_count;  // a failed open sets it back to 1
    ret = openEncoder();
    // A process that may start no more threads (a small process limit) still gets its movie:
    // the encoder opens again without threads of its own, which gives the same bytes.
    if (ret == AVERROR(EAGAIN) && threads > 1) {
        enc->thread_count = 1;
        ret = openEncoder();
    }
    if (ret < 0) {
        return s.refuse(ErrorCode::kUnsupported,
                        "cannot open the " + codecName + " encoder: " + avError(ret));
    }

    s.stream = avformat_new_stream(s.output.get(), nullptr);
    if (!s.stream || avcodec_parameters_from_context(s.stream->codecpar, enc) < 0) {
        return s.refuse(ErrorCode::kUnsupported, "cannot create the video stream");
    }
    // Players know MPEG-4 Part 2 in AVI best under the XVID tag; FFmpeg's own is FMP4.
    if (codec->id == AV_CODEC_ID_MPEG4) s.stream->codecpar->codec_tag = MKTAG('X', 'V', 'I', 'D');
    s.stream->time_base = enc->time_base;
    s.stream->avg_frame_rate = enc->framerate;
    s.stream->r_frame_rate = enc->framerate;

    // The AVI format keeps uncompressed RGB bottom-up under a positive height, as every DIB
    // reader expects; libavformat writes it top-down with a negative height unless told the
    // rows already come bottom-up. They do: the DIB's rows are fed as they are stored.
    s.conversion.rowsAsStored = entry->pixelFormat == AV_PIX_FMT_BGR24;
    AVDictionary* muxOptions = nullptr;
    if (s.conversion.rowsAsStored) av_dict_set(&muxOptions, "flipped_raw_rgb", "1", 0);
    ret = avformat_write_header(s.output.get(), &muxOptions);
    av_dict_free(&muxOptions);
    if (ret < 0) {
        s.writeFailed = true;
        return s.refuse(ErrorCode::kIo,
                        "cannot write the AVI header to " + s.path + ": " + avError(ret));
    }
    s.headerWritten = true;

    s.frame = NewFrame(pixelFormat, s.width, s.height);
    s.packet.reset(av_packet_alloc());
    if (!s.frame || !s.packet) {
        return s.refuse(ErrorCode::kOutOfMemory, "out of memory");
    }
    s.conversion.width = s.width;
    s.conversion.height = s.height;
    s.conversion.pixelFormat = pixelFormat;
    s.conversion.fullRange = fullRange;
    if (std::string why = s.conversion.setUp(); !why.empty()) {
        return why == "out of memory"
                   ? s.refuse(ErrorCode::kOutOfMemory, why)
                   : s.refuse(ErrorCode::kUnsupported,
                              "cannot convert pictures for the " + codecName + " encoder");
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
    if (!s.ready || !s.headerWritten) return s.notOpen();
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
    s.conversion.convert(rows, stride, frame);
    return s.addPicture(frame);
}

bool CAviWriter::AddConvertedFrame(av::FramePtr picture) {
    return AppendConvertedFrame(std::move(picture)).ok();
}

tessaline::Status CAviWriter::AppendConvertedFrame(av::FramePtr picture) {
    State& s = *m_state;
    if (!s.ready || !s.headerWritten) return s.notOpen();
    if (!picture || picture->width != s.width || picture->height != s.height ||
        picture->format != s.conversion.pixelFormat) {
        return s.reject(tessaline::ErrorCode::kUnsupported,
                        "frame: not a picture made for this movie");
    }
    return s.addPicture(picture.get());
}

tessaline::Status CAviWriter::State::addPicture(AVFrame* picture) {
    picture->pts = frameCount;
    picture->pict_type = keyInterval == 1 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    picture->quality = encoder->global_quality;
    if (!encode(picture)) {
        ready = false;
        return status;
    }
    ++frameCount;
    return tessaline::Status::Ok();
}

std::unique_ptr<AviFrameConverter> CAviWriter::MakeFrameConverter() const {
    const State& s = *m_state;
    if (!s.ready || !s.headerWritten) return nullptr;
    auto conversion = std::make_unique<AviFrameConverter::Conversion>();
    conversion->width = s.width;
    conversion->height = s.height;
    conversion->pixelFormat = s.conversion.pixelFormat;
    conversion->rowsAsStored = s.conversion.rowsAsStored;
    conversion->fullRange = s.conversion.fullRange;
    return std::unique_ptr<AviFrameConverter>(new AviFrameConverter(std::move(conversion)));
}

bool CAviWriter::IsReady() const {
    return m_state->ready && m_state->headerWritten;
}

int CAviWriter::GetFrameCount() const {
    return m_state->frameCount;
}

void CAviWriter::SetEncoderThreads(int threads) {
    m_state->encoderThreads = std::clamp(threads, 1, 16);
}

const std::string& CAviWriter::GetLastError() const {
    return m_state->status.message();
}
