// SPDX-License-Identifier: GPL-2.0-or-later
#include "convert/libav_encoder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/atomic_file.h"
#include "platform/worker_threads.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace libav {

using tessaline::ErrorCode;
using tessaline::Status;

std::string ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_make_error_string(text, sizeof text, code);
    return text;
}

Status Failure(int code, ErrorCode otherwise, const std::string& what) {
    if (code == AVERROR(ENOMEM)) {
        return Status(ErrorCode::kOutOfMemory, "out of memory: " + what + ": " + ErrorText(code));
    }
    return Status(otherwise, what + ": " + ErrorText(code));
}

Status RefuseUnseekable(int fd, const std::string& kind, const std::string& what) {
    if (fd < 0 || ::lseek(fd, 0, SEEK_CUR) >= 0) return Status::Ok();
    return Status(ErrorCode::kUnsupported,
                  kind + " cannot be written into a pipe or a device that cannot seek back (" +
                      what + " is filled in when it is complete); write it to a file");
}

bool ThreadsCanStart() {
    std::thread probe;
    if (!tessaline::StartThread(probe, [] {}).ok()) return false;
    probe.join();
    return true;
}

namespace {

// What the encoders say through av_log about the contexts being watched, kept for the
// failure's detail; everything is still handed on to libav's own log.
std::mutex g_logMutex;
std::map<const void*, std::string>& watchedLogs() {
    static std::map<const void*, std::string> logs;
    return logs;
}

void keepEncoderLog(void* context, int level, const char* format, va_list arguments) {
    if (context && level <= AV_LOG_ERROR) {
        va_list copy;
        va_copy(copy, arguments);
        const std::lock_guard<std::mutex> lock(g_logMutex);
        if (auto log = watchedLogs().find(context); log != watchedLogs().end()) {
            char line[512];
            std::vsnprintf(line, sizeof line, format, copy);
            std::string text = line;
            std::replace(text.begin(), text.end(), '\n', ' ');
            while (!text.empty() && text.back() == ' ') text.pop_back();
            if (!text.empty() && log->second.size() < 400) {
                log->second += (log->second.empty() ? "" : "; ") + text;
            }
        }
        va_end(copy);
    }
    av_log_default_callback(context, level, format, arguments);
}

}  // namespace

class Encoder::LogWatch {
  public:
    explicit LogWatch(const void* context) : m_context(context) {
        static std::once_flag installed;
        std::call_once(installed, [] { av_log_set_callback(keepEncoderLog); });
        const std::lock_guard<std::mutex> lock(g_logMutex);
        watchedLogs()[m_context].clear();
    }
    ~LogWatch() {
        const std::lock_guard<std::mutex> lock(g_logMutex);
        watchedLogs().erase(m_context);
    }
    // What was said since the last call.
    std::string take() {
        const std::lock_guard<std::mutex> lock(g_logMutex);
        return std::exchange(watchedLogs()[m_context], std::string());
    }

  private:
    const void* m_context;
};

Status Encoder::encoderFailure(int code, int savedErrno, const std::string& what,
                               const std::string& refusal) {
    std::string detail = ErrorText(code);
    if (m_log) {
        if (const std::string said = m_log->take(); !said.empty()) detail += " (" + said + ")";
    }
    // The libraries behind libavcodec (x264, libvpx) report a failed allocation as their own
    // error; the system's errno still says what it was.
    if (code == AVERROR(ENOMEM) || savedErrno == ENOMEM) {
        return Status(ErrorCode::kOutOfMemory, "out of memory: " + what + ": " + detail);
    }
    if (m_threads > 1 && !ThreadsCanStart()) {
        return Status(ErrorCode::kIo, "could not start a worker thread: " + what + ": " + detail);
    }
    return Status(ErrorCode::kUnsupported, (refusal.empty() ? what : refusal) + ": " + detail);
}

// Rows brought to the scaler at once: a strip small enough to stay in the cache, instead of a
// copy of the whole picture per converter.
constexpr int kStripRows = 32;

Status PictureConverter::SetUp() {
    if (m_setUp || m_format.rowsAsStored) {
        m_setUp = true;
        return Status::Ok();
    }
    const PictureFormat& f = m_format;
    m_source =
        av::NewFrame(AV_PIX_FMT_BGR24, f.codedWidth + 1, std::min(kStripRows, f.codedHeight));
    if (!m_source) return Status(ErrorCode::kOutOfMemory, "out of memory");
    // Bytes right of the copied pixels stay zero rather than whatever the heap held.
    std::memset(m_source->data[0], 0,
                static_cast<size_t>(m_source->linesize[0]) * static_cast<size_t>(m_source->height));
    m_scaler.reset(sws_getContext(f.codedWidth, f.codedHeight, AV_PIX_FMT_BGR24, f.codedWidth,
                                  f.codedHeight, f.pixelFormat, SWS_BICUBIC | SWS_ACCURATE_RND,
                                  nullptr, nullptr, nullptr));
    if (!m_scaler) {
        m_source.reset();
        return Status(ErrorCode::kUnsupported, "cannot convert pictures for the encoder");
    }
    if (f.levels == Levels::FullRangeBt601) {
        const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
        sws_setColorspaceDetails(m_scaler.get(), bt601, 1, bt601, 1, 0, 1 << 16, 1 << 16);
    } else if (f.levels == Levels::StudioBt709) {
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(m_scaler.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
    m_setUp = true;
    return Status::Ok();
}

bool PictureConverter::Convert(const uint8_t* rows, size_t stride, AVFrame* frame) {
    if (!m_setUp && !SetUp().ok()) return false;
    const PictureFormat& f = m_format;
    const size_t rowBytes = static_cast<size_t>(f.width) * 3;
    if (f.rowsAsStored) {
        for (int y = 0; y < f.height; ++y)
            std::memcpy(frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0],
                        rows + static_cast<size_t>(y) * stride, rowBytes);
        return true;
    }
    // The encoders want the top row first: the rows are copied from the last one stored
    // backwards, a strip at a time, and rows below the picture repeat its bottom one. The
    // scaler takes the strips as slices of one picture, in order: the same picture as whole.
    for (int top = 0; top < f.codedHeight; top += m_source->height) {
        const int count = std::min(m_source->height, f.codedHeight - top);
        for (int i = 0; i < count; ++i) {
            const int y = top + i;
            const int from = f.height - 1 - std::min(y, f.height - 1);
            uint8_t* to = m_source->data[0] + static_cast<ptrdiff_t>(i) * m_source->linesize[0];
            std::memcpy(to, rows + static_cast<size_t>(from) * stride, rowBytes);
            for (int x = f.width; x <= f.codedWidth; ++x)
                std::memcpy(to + 3 * x, to + rowBytes - 3, 3);
        }
        sws_scale(m_scaler.get(), m_source->data, m_source->linesize, top, count, frame->data,
                  frame->linesize);
    }
    return true;
}

FramePool::FramePool(AVPixelFormat format, int width, int height)
    : m_format(format), m_width(width), m_height(height) {
    constexpr int kAlign = 64;  // as the widest SIMD code of libswscale and the encoders reads
    if (av_image_fill_linesizes(m_linesize, format, (width + kAlign - 1) & ~(kAlign - 1)) < 0) {
        return;
    }
    ptrdiff_t lines[4] = {};
    for (int p = 0; p < 4; ++p) {
        m_linesize[p] = (m_linesize[p] + kAlign - 1) & ~(kAlign - 1);
        lines[p] = m_linesize[p];
    }
    size_t sizes[4] = {};
    if (av_image_fill_plane_sizes(sizes, format, height, lines) < 0) return;
    int planes = 0;
    for (int p = 0; p < 4 && sizes[p] > 0; ++p) {
        // Room past the last row, as av_frame_get_buffer leaves, for readers that overshoot.
        m_pools[p] = av_buffer_pool_init(sizes[p] + 16 + kAlign, nullptr);
        if (!m_pools[p]) return;
        planes = p + 1;
    }
    m_planes = planes;
}

FramePool::~FramePool() {
    // A buffer still held by an encoder keeps its pool until it comes back.
    for (AVBufferPool*& pool : m_pools)
        if (pool) av_buffer_pool_uninit(&pool);
}

av::FramePtr FramePool::Get() {
    if (m_planes == 0) return av::NewFrame(m_format, m_width, m_height);
    av::FramePtr frame(av_frame_alloc());
    if (!frame) return nullptr;
    frame->format = m_format;
    frame->width = m_width;
    frame->height = m_height;
    for (int p = 0; p < m_planes; ++p) {
        frame->buf[p] = av_buffer_pool_get(m_pools[p]);
        if (!frame->buf[p]) return nullptr;
        frame->data[p] = frame->buf[p]->data;
        frame->linesize[p] = m_linesize[p];
    }
    frame->extended_data = frame->data;
    return frame;
}

av::FramePtr PictureConverter::Convert(const uint8_t* rows, size_t stride) {
    if (!m_setUp && !SetUp().ok()) return nullptr;
    av::FramePtr frame =
        m_pool ? m_pool->Get()
               : av::NewFrame(m_format.pixelFormat, m_format.codedWidth, m_format.codedHeight);
    if (!frame || !Convert(rows, stride, frame.get())) return nullptr;
    return frame;
}

Encoder::Encoder() = default;
Encoder::~Encoder() {
    static_cast<void>(Close(false, true));
}

Status Encoder::Create(const std::string& path, const char* muxer, bool bitExact,
                       const std::string& kind, const std::string& seeksBack) {
    static_cast<void>(Close(false, true));
    m_path = path;
    m_writeFailed = false;
    m_file = std::make_unique<tessaline::WholeFileWriter>(path);
    m_file->SetStop(m_stop);
    if (Status opened = m_file->Open(); !opened.ok()) {
        m_file.reset();
        return opened;
    }
    if (!seeksBack.empty()) {
        if (Status seekable = RefuseUnseekable(m_file->Fd(), kind, seeksBack); !seekable.ok()) {
            m_file->Discard();
            m_file.reset();
            return seekable;
        }
    }
    // "file:" keeps a colon in the name from being read as a protocol; the MP4 muxer reopens
    // this name to move its index to the front.
    const std::string url = "file:" + m_file->WritePath().string();
    AVFormatContext* raw = nullptr;
    int ret = avformat_alloc_output_context2(&raw, nullptr, muxer, url.c_str());
    if (ret < 0 || !raw) {
        return Failure(ret < 0 ? ret : AVERROR(ENOMEM), ErrorCode::kUnsupported,
                       std::string("cannot set up the ") + muxer + " muxer");
    }
    m_output.reset(raw);
    // No random identifiers or version strings: the same frames make the same file.
    if (bitExact) m_output->flags |= AVFMT_FLAG_BITEXACT;
    ret = avio_open(&m_output->pb, url.c_str(), AVIO_FLAG_WRITE);
    if (ret < 0) return Failure(ret, ErrorCode::kIo, "cannot create " + path);
    return Status::Ok();
}

Status Encoder::Start(const EncoderSettings& s) {
    if (!m_output) return Status(ErrorCode::kIo, "the file is not open");
    m_name = s.name;
    // The encoders' own reports (x264's statistics) are not for the user's terminal; a level
    // someone set on purpose is left alone.
    if (av_log_get_level() == AV_LOG_INFO) av_log_set_level(AV_LOG_FATAL);

    int savedErrno = 0;
    const auto open = [&](int threads) {
        m_log.reset();
        m_encoder.reset(avcodec_alloc_context3(s.codec));
        if (!m_encoder) return AVERROR(ENOMEM);
        m_log = std::make_unique<LogWatch>(m_encoder.get());
        m_threads = threads;
        AVCodecContext* enc = m_encoder.get();
        enc->width = s.width;
        enc->height = s.height;
        enc->pix_fmt = s.pixelFormat;
        enc->time_base = s.timeBase;
        enc->framerate = s.frameRate;
        enc->sample_aspect_ratio = AVRational{1, 1};
        if (m_output->oformat->flags & AVFMT_GLOBALHEADER) {
            enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        enc->thread_count = threads;
        if (s.frameThreads) enc->thread_type = FF_THREAD_FRAME;
        if (s.configure) s.configure(*enc);
        AVDictionary* options = nullptr;
        for (const auto& [key, value] : s.codecOptions)
            av_dict_set(&options, key.c_str(), value.c_str(), 0);
        errno = 0;
        const int opened = avcodec_open2(enc, s.codec, &options);
        savedErrno = errno;
        av_dict_free(&options);
        return opened;
    };
    // A process that may start no more threads (a small process limit) still gets its file:
    // the encoder runs without threads of its own, on the writer's. Some encoders start their
    // threads only with the first frames, so a refusal is looked for first; where the open
    // itself fails on threads, it opens again on one.
    int ret = open(s.threads > 1 && !ThreadsCanStart() ? 1 : s.threads);
    if (ret < 0 && m_threads > 1) ret = open(1);
    if (ret < 0) {
        return encoderFailure(ret, savedErrno, "cannot open the " + s.name + " encoder",
                              "the " + s.name + " encoder refuses " + std::to_string(s.width) +
                                  " x " + std::to_string(s.height) + " at this rate");
    }
    const AVCodecContext* enc = m_encoder.get();

    m_stream = avformat_new_stream(m_output.get(), nullptr);
    if (!m_stream || avcodec_parameters_from_context(m_stream->codecpar, enc) < 0) {
        return Failure(AVERROR(ENOMEM), ErrorCode::kOutOfMemory, "cannot create the video stream");
    }
    if (s.streamWidth > 0) m_stream->codecpar->width = s.streamWidth;
    if (s.streamHeight > 0) m_stream->codecpar->height = s.streamHeight;
    if (s.codecTag != 0) m_stream->codecpar->codec_tag = s.codecTag;
    m_stream->time_base = enc->time_base;
    m_stream->avg_frame_rate = enc->framerate;
    m_stream->r_frame_rate = enc->framerate;

    AVDictionary* muxOptions = nullptr;
    for (const auto& [key, value] : s.muxOptions)
        av_dict_set(&muxOptions, key.c_str(), value.c_str(), 0);
    ret = avformat_write_header(m_output.get(), &muxOptions);
    av_dict_free(&muxOptions);
    if (ret < 0) {
        m_writeFailed = true;
        return Failure(ret, ErrorCode::kIo, "cannot write to " + m_path);
    }
    m_headerWritten = true;
    m_packet.reset(av_packet_alloc());
    if (!m_packet) return Failure(AVERROR(ENOMEM), ErrorCode::kOutOfMemory, "no packet");
    m_packetDurations = s.packetDurations;
    m_durations.clear();
    return Status::Ok();
}

Status Encoder::writeFailure(int code) {
    m_writeFailed = true;
    return Failure(code, ErrorCode::kIo, "writing " + m_path + " failed");
}

Status Encoder::drain() {
    for (;;) {
        errno = 0;
        int ret = avcodec_receive_packet(m_encoder.get(), m_packet.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return Status::Ok();
        if (ret < 0) {
            return encoderFailure(ret, errno, "the " + m_name + " encoder failed", {});
        }
        m_packet->stream_index = m_stream->index;
        if (m_packetDurations && !m_durations.empty()) {
            // The packet's frame by its start; one that came out without it is the earliest.
            auto frame = m_durations.find(m_packet->pts);
            if (frame == m_durations.end()) frame = m_durations.begin();
            m_packet->duration = frame->second;
            m_durations.erase(frame);
        }
        av_packet_rescale_ts(m_packet.get(), m_encoder->time_base, m_stream->time_base);
        ret = av_interleaved_write_frame(m_output.get(), m_packet.get());
        av_packet_unref(m_packet.get());
        if (ret < 0) return writeFailure(ret);
    }
}

Status Encoder::send(AVFrame* picture) {
    errno = 0;
    const int ret = avcodec_send_frame(m_encoder.get(), picture);
    if (ret < 0 && ret != AVERROR_EOF) {
        return encoderFailure(ret, errno, "the " + m_name + " encoder failed", {});
    }
    return drain();
}

Status Encoder::Add(AVFrame* picture, int64_t pts, int64_t duration) {
    if (!m_headerWritten) return Status(ErrorCode::kIo, "the file is not open");
    picture->pts = pts;
    if (m_packetDurations) m_durations[pts] = duration;
    return send(picture);
}

void Encoder::SetMuxerOption(const char* name, AVRational value) {
    if (m_output && m_output->priv_data) av_opt_set_q(m_output->priv_data, name, value, 0);
}

Status Encoder::Close(bool commit, bool flushFailureSpoils, bool* committed) {
    if (committed) *committed = false;
    Status failure;
    bool whole = !m_writeFailed;
    if (m_headerWritten) {
        // The encoder's last frames and the trailer make the frames so far playable; the
        // trailer is written whatever the flush said.
        if (m_encoder) {
            Status flushed = send(nullptr);
            if (!flushed.ok() && (m_writeFailed || flushFailureSpoils)) {
                whole = false;
                failure = std::move(flushed);
            }
        }
        const int ret = av_write_trailer(m_output.get());
        if (ret < 0) {
            if (whole) failure = writeFailure(ret);
            whole = false;
        }
        m_headerWritten = false;
    } else if (m_output) {
        whole = false;  // never opened completely: nothing worth keeping
    }
    if (m_output && m_output->pb) {
        const int ret = avio_closep(&m_output->pb);
        if (ret < 0 && whole) {
            failure = writeFailure(ret);
            whole = false;
        }
    }
    m_packet.reset();
    m_encoder.reset();
    m_log.reset();
    m_stream = nullptr;
    m_output.reset();
    m_durations.clear();
    if (m_file) {
        if (commit && whole) {
            Status done = m_file->Commit();
            if (done.ok()) {
                if (committed) *committed = true;
            } else {
                failure = std::move(done);
            }
        } else {
            m_file->Discard();
        }
        m_file.reset();
    }
    return failure;
}

}  // namespace libav
