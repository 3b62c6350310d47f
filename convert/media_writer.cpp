// SPDX-License-Identifier: GPL-2.0-or-later
#include "convert/media_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/atomic_file.h"
#include "platform/ffmpeg_ptr.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace {

using namespace av;
using tessaline::ErrorCode;

// The encoders' own threads: a fixed number rather than the render's worker count, because
// x264 decides differently with another number of threads. With a fixed number the file is
// the same for every --jobs and on every machine.
constexpr int kEncoderThreads = 4;
constexpr int kDefaultKeyInterval = 250;

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_make_error_string(text, sizeof text, code);
    return text;
}

struct Container {
    const char* muxer;
    const char* encoder;
    AVPixelFormat pixelFormat;
    const char* what;  // for messages
};

Container containerOf(OutputType type) {
    switch (type) {
        case OutputType::Mp4:
            return {"mp4", "libx264", AV_PIX_FMT_YUV420P, "H.264"};
        case OutputType::WebM:
            return {"webm", "libvpx-vp9", AV_PIX_FMT_YUV420P, "VP9"};
        default:
            return {"apng", "apng", AV_PIX_FMT_RGB24, "APNG"};
    }
}

// Brings the render's bottom-up 24-bit BGR pictures to the encoder's picture: rows top first,
// an odd side of an MP4 padded with the copied edge, then the colour conversion.
class LibavFrameConverter final : public MediaFrameConverter {
  public:
    struct Shape {
        int width = 0;  // the picture's size
        int height = 0;
        int codedWidth = 0;  // the encoder's
        int codedHeight = 0;
        AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;
    };
    explicit LibavFrameConverter(const Shape& shape) : m_shape(shape) {}

    bool Convert(const CxImage& image, ConvertedMediaFrame& out) override;

  private:
    // The scaler and its source rows, set up on first use on the converting thread.
    bool setUp();

    const Shape m_shape;
    FramePtr m_source;  // BGR rows of the coded size plus one column, for the scaler
    SwsPtr m_scaler;
    bool m_setUp = false;
};

bool LibavFrameConverter::setUp() {
    const Shape& s = m_shape;
    // One column more than coded: at an odd width the scaler's 4:2:0 chroma reads a pixel
    // past the row, and gets the edge's copy rather than whatever the heap held.
    m_source = NewFrame(AV_PIX_FMT_BGR24, s.codedWidth + 1, s.codedHeight);
    if (!m_source) return false;
    std::memset(m_source->data[0], 0,
                static_cast<size_t>(m_source->linesize[0]) * static_cast<size_t>(s.codedHeight));
    m_scaler.reset(sws_getContext(s.codedWidth, s.codedHeight, AV_PIX_FMT_BGR24, s.codedWidth,
                                  s.codedHeight, s.pixelFormat, SWS_BICUBIC | SWS_ACCURATE_RND,
                                  nullptr, nullptr, nullptr));
    if (!m_scaler) return false;
    if (s.pixelFormat == AV_PIX_FMT_YUV420P) {
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(m_scaler.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
    return true;
}

bool LibavFrameConverter::Convert(const CxImage& image, ConvertedMediaFrame& out) {
    out = ConvertedMediaFrame{};
    const Shape& s = m_shape;
    if (!image.IsValid() || image.GetBpp() != 24 || image.GetWidth() != s.width ||
        image.GetHeight() != s.height) {
        return false;
    }
    if (!m_setUp) {
        if (!setUp()) return false;
        m_setUp = true;
    }
    FramePtr frame = NewFrame(s.pixelFormat, s.codedWidth, s.codedHeight);
    if (!frame) return false;
    const size_t rowBytes = static_cast<size_t>(s.width) * 3;
    for (int y = 0; y < s.codedHeight; ++y) {
        // Rows below the picture repeat its last one; GetBits(0) is the bottom row.
        const int from = s.height - 1 - std::min(y, s.height - 1);
        uint8_t* to = m_source->data[0] + static_cast<ptrdiff_t>(y) * m_source->linesize[0];
        std::memcpy(to, image.GetBits(from), rowBytes);
        for (int x = s.width; x <= s.codedWidth; ++x) std::memcpy(to + 3 * x, to + rowBytes - 3, 3);
    }
    sws_scale(m_scaler.get(), m_source->data, m_source->linesize, 0, s.codedHeight, frame->data,
              frame->linesize);
    out.picture = std::move(frame);
    return true;
}

class LibavMediaWriter final : public MediaWriter {
  public:
    ~LibavMediaWriter() override { close(false); }

    tessaline::Status Open(const MediaSettings& settings) override;
    std::unique_ptr<MediaFrameConverter> MakeFrameConverter() const override;
    // APNG's pictures are the frames' own bytes in another order: nothing to gain ahead.
    bool ConvertsAhead() const override { return m_settings.type != OutputType::Apng; }
    void Discard() override { close(false); }

  private:
    bool addConvertedFrame(ConvertedMediaFrame frame) override;
    bool finish() override;

    tessaline::Status refuse(tessaline::ErrorCode code, std::string reason) {
        fail(code, reason);
        close(false);
        return m_status;
    }
    bool drain();
    bool encode(AVFrame* picture);
    bool close(bool commit);

    Container m_container{};
    int m_codedWidth = 0;
    int m_codedHeight = 0;
    OutputFormatPtr m_output;
    AVStream* m_stream = nullptr;  // owned by m_output
    CodecContextPtr m_encoder;
    PacketPtr m_packet;
    std::unique_ptr<tessaline::WholeFileWriter> m_file;
    bool m_headerWritten = false;
};

tessaline::Status LibavMediaWriter::Open(const MediaSettings& settings) {
    close(false);
    m_settings = settings;
    m_frames = 0;
    m_status = tessaline::Status::Ok();
    m_container = containerOf(settings.type);
    const Container& c = m_container;
    // The encoders' own reports (x264's statistics) are not for the user's terminal; a level
    // someone set on purpose is left alone.
    if (av_log_get_level() == AV_LOG_INFO) av_log_set_level(AV_LOG_FATAL);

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
    const bool evenOnly = settings.type == OutputType::Mp4;
    m_codedWidth = evenOnly ? (settings.width + 1) & ~1 : settings.width;
    m_codedHeight = evenOnly ? (settings.height + 1) & ~1 : settings.height;

    AVFormatContext* raw = nullptr;
    m_file = std::make_unique<tessaline::WholeFileWriter>(settings.path);
    if (tessaline::Status opened = m_file->Open(); !opened.ok()) {
        m_file.reset();
        return refuse(opened.code(), opened.message());
    }
    // "file:" keeps a colon in the name from being read as a protocol; the muxer reopens this
    // name to move the MP4's index to the front.
    const std::string url = "file:" + m_file->WritePath().string();
    int ret = avformat_alloc_output_context2(&raw, nullptr, c.muxer, url.c_str());
    if (ret < 0 || !raw) {
        return refuse(ErrorCode::kUnsupported,
                      std::string("cannot set up the ") + c.muxer + " muxer: " + avError(ret));
    }
    m_output.reset(raw);
    // No random identifiers or version strings: the same frames make the same file.
    m_output->flags |= AVFMT_FLAG_BITEXACT;

    m_encoder.reset(avcodec_alloc_context3(codec));
    if (!m_encoder) return refuse(ErrorCode::kOutOfMemory, "out of memory");
    AVCodecContext* enc = m_encoder.get();
    enc->width = m_codedWidth;
    enc->height = m_codedHeight;
    enc->pix_fmt = c.pixelFormat;
    enc->time_base = AVRational{settings.rate.den, settings.rate.num};
    enc->framerate = AVRational{settings.rate.num, settings.rate.den};
    enc->sample_aspect_ratio = AVRational{1, 1};
    if (m_output->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    const int quality = settings.quality >= 0 ? std::min(settings.quality, 100)
                                              : OutputTypeDefaultQuality(settings.type);
    AVDictionary* options = nullptr;
    if (settings.type != OutputType::Apng) {
        enc->gop_size = settings.keyInterval >= 1 ? settings.keyInterval : kDefaultKeyInterval;
        enc->thread_count = kEncoderThreads;
        // Studio-range BT.709, tagged, as browsers and phones assume for video.
        enc->color_range = AVCOL_RANGE_MPEG;
        enc->color_primaries = AVCOL_PRI_BT709;
        enc->color_trc = AVCOL_TRC_BT709;
        enc->colorspace = AVCOL_SPC_BT709;
    }
    if (settings.type == OutputType::Mp4) {
        av_dict_set(&options, "crf", std::to_string(H264CrfFromQuality(quality)).c_str(), 0);
        av_dict_set(&options, "preset", "medium", 0);
    } else if (settings.type == OutputType::WebM) {
        enc->bit_rate = 0;  // constant quality
        av_dict_set(&options, "crf", std::to_string(Vp9CrfFromQuality(quality)).c_str(), 0);
        av_dict_set(&options, "row-mt", "1", 0);
        av_dict_set(&options, "deadline", "good", 0);
        av_dict_set(&options, "cpu-used", "4", 0);
    } else {
        // Each row filtered the way that packs it best; the encoder keeps only the rectangle
        // that changed from the frame before.
        av_dict_set(&options, "pred", "mixed", 0);
    }
    ret = avcodec_open2(enc, codec, &options);
    av_dict_free(&options);
    if (ret < 0) {
        return refuse(ErrorCode::kUnsupported,
                      std::string("the ") + c.encoder + " encoder refuses " +
                          std::to_string(settings.width) + " x " + std::to_string(settings.height) +
                          " at this rate: " + avError(ret));
    }

    m_stream = avformat_new_stream(m_output.get(), nullptr);
    if (!m_stream || avcodec_parameters_from_context(m_stream->codecpar, enc) < 0) {
        return refuse(ErrorCode::kOutOfMemory, "cannot create the video stream");
    }
    m_stream->codecpar->width = settings.width;
    m_stream->codecpar->height = settings.height;
    m_stream->time_base = enc->time_base;
    m_stream->avg_frame_rate = enc->framerate;
    m_stream->r_frame_rate = enc->framerate;

    ret = avio_open(&m_output->pb, url.c_str(), AVIO_FLAG_WRITE);
    if (ret < 0) {
        return refuse(ErrorCode::kIo, "cannot create " + settings.path + ": " + avError(ret));
    }
    AVDictionary* muxOptions = nullptr;
    if (settings.type == OutputType::Mp4) av_dict_set(&muxOptions, "movflags", "+faststart", 0);
    if (settings.type == OutputType::Apng) av_dict_set(&muxOptions, "plays", "0", 0);
    ret = avformat_write_header(m_output.get(), &muxOptions);
    av_dict_free(&muxOptions);
    if (ret < 0) {
        return refuse(ErrorCode::kIo, "cannot write to " + settings.path + ": " + avError(ret));
    }
    m_headerWritten = true;

    m_packet.reset(av_packet_alloc());
    if (!m_packet) return refuse(ErrorCode::kOutOfMemory, "out of memory");
    m_converter = MakeFrameConverter();
    return tessaline::Status::Ok();
}

bool LibavMediaWriter::drain() {
    for (;;) {
        int ret = avcodec_receive_packet(m_encoder.get(), m_packet.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
        if (ret < 0) return fail(ErrorCode::kIo, "encoding failed: " + avError(ret));
        m_packet->stream_index = m_stream->index;
        // Every frame lasts one tick of the rate, the last one included.
        m_packet->duration = 1;
        av_packet_rescale_ts(m_packet.get(), m_encoder->time_base, m_stream->time_base);
        ret = av_interleaved_write_frame(m_output.get(), m_packet.get());
        av_packet_unref(m_packet.get());
        if (ret < 0)
            return fail(ErrorCode::kIo, "writing " + m_settings.path + " failed: " + avError(ret));
    }
}

bool LibavMediaWriter::encode(AVFrame* picture) {
    const int ret = avcodec_send_frame(m_encoder.get(), picture);
    if (ret < 0 && ret != AVERROR_EOF)
        return fail(ErrorCode::kIo, "encoding failed: " + avError(ret));
    return drain();
}

std::unique_ptr<MediaFrameConverter> LibavMediaWriter::MakeFrameConverter() const {
    if (!m_headerWritten) return nullptr;
    return std::make_unique<LibavFrameConverter>(LibavFrameConverter::Shape{
        m_settings.width, m_settings.height, m_codedWidth, m_codedHeight, m_container.pixelFormat});
}

bool LibavMediaWriter::addConvertedFrame(ConvertedMediaFrame frame) {
    if (!m_headerWritten || failed()) {
        return failed() ? false : fail(ErrorCode::kUnsupported, "the file is not open");
    }
    AVFrame* picture = frame.picture.get();
    if (!picture || picture->width != m_codedWidth || picture->height != m_codedHeight ||
        picture->format != m_container.pixelFormat) {
        return fail(ErrorCode::kUnsupported, "frame: not a picture of this movie");
    }
    picture->pts = m_frames;
    if (!encode(picture)) return false;
    ++m_frames;
    return true;
}

bool LibavMediaWriter::close(bool commit) {
    bool whole = !failed();
    if (m_headerWritten) {
        // The encoder's last frames and the trailer make the frames so far playable.
        if (m_encoder && !encode(nullptr)) whole = false;
        const int ret = av_write_trailer(m_output.get());
        if (ret < 0 && whole) {
            whole = fail(ErrorCode::kIo, "writing " + m_settings.path + " failed: " + avError(ret));
        }
        m_headerWritten = false;
    } else if (m_output) {
        whole = false;
    }
    if (m_output && m_output->pb) {
        const int ret = avio_closep(&m_output->pb);
        if (ret < 0 && whole) {
            whole = fail(ErrorCode::kIo, "writing " + m_settings.path + " failed: " + avError(ret));
        }
    }
    m_converter.reset();
    m_packet.reset();
    m_encoder.reset();
    m_stream = nullptr;
    m_output.reset();
    bool committed = false;
    if (m_file) {
        if (commit && whole) {
            const tessaline::Status done = m_file->Commit();
            committed = done.ok();
            if (!committed) m_status = done;
        } else {
            m_file->Discard();
        }
        m_file.reset();
    }
    return committed;
}

bool LibavMediaWriter::finish() {
    if (!m_file) return failed() ? false : fail(ErrorCode::kUnsupported, "the file is not open");
    return close(true);
}

}  // namespace

bool MediaWriter::addFrame(const CxImage& image) {
    ConvertedMediaFrame frame;
    if (m_converter && !failed() && !m_converter->Convert(image, frame)) {
        const bool fits = image.IsValid() && image.GetBpp() == 24 &&
                          image.GetWidth() == m_settings.width &&
                          image.GetHeight() == m_settings.height;
        m_status = fits ? conversionFailure()
                        : tessaline::Status(ErrorCode::kUnsupported,
                                            "frame: not a 24-bit picture of the output size");
        return false;
    }
    return addConvertedFrame(std::move(frame));
}

int H264CrfFromQuality(int quality) {
    return std::clamp(static_cast<int>(std::lround(51.0 - quality * 0.51)), 0, 51);
}
int Vp9CrfFromQuality(int quality) {
    return std::clamp(static_cast<int>(std::lround(63.0 - quality * 0.63)), 0, 63);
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
            return MakeLibavMediaWriter();
        case OutputWriter::WebP:
            return MakeWebPAnimationWriter();
        default:
            return nullptr;
    }
}
