// SPDX-License-Identifier: GPL-2.0-or-later
#include "video/video_decoder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <new>
#include <span>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

#include "imaging/codecs/row_resampler.h"
#include "imaging/ximage.h"
#include "platform/worker_threads.h"
#include "video/video_source.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

namespace {

using namespace std::chrono_literals;

// Guards against files that make the demuxer or the decoder crawl: no single operation may
// keep the program busy longer than this.
constexpr std::chrono::seconds kOpenTimeLimit = 20s;
constexpr std::chrono::seconds kScanTimeLimit = 30s;
// How many packets the opening scan counts between two looks at its caller's stop request
// (a look costs an atomic load; a few hundred packets are a millisecond or so).
constexpr int64_t kScanReportEvery = 256;
constexpr std::chrono::seconds kFrameTimeLimit = 30s;

// The packet scan keeps one timestamp per frame; beyond this many frames (a day of video at
// 25 fps) the count falls back to the container's figures.
constexpr int64_t kMaxScannedFrames = 2'200'000;

// Decoding forward is preferred to a seek up to this many frames ahead: a seek throws away
// the decoder's state and restarts at a key frame, which for most files is about as far back.
constexpr int32_t kForwardWindow = 100;

// Seeks that land after the wanted frame are retried from an earlier key frame this often
// before the pass starts again from the first frame.
constexpr int kSeekAttempts = 3;

// Opening decodes the stream up to its first picture (to its end if it is damaged) and keeps
// that many of the pictures for the first frame requests, unless they take more memory than
// this.
constexpr size_t kHeadFrames = 8;
constexpr size_t kHeadMemory = 64u << 20;

bool validRate(AVRational r) {
    return r.num > 0 && r.den > 0;
}

bool isKeyFrame(const AVFrame* frame) {
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(58, 7, 100)
    return (frame->flags & AV_FRAME_FLAG_KEY) != 0;
#else
    return frame->key_frame != 0;
#endif
}

// How a player turns the stream's pictures to show them, from its display matrix: quarter
// turns and mirror images as the ffmpeg program applies them; other angles are left alone.
int displayOrientation(const AVStream* st) {
    const int32_t* matrix = nullptr;
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(60, 29, 100)
    const AVPacketSideData* side = av_packet_side_data_get(
        st->codecpar->coded_side_data, st->codecpar->nb_coded_side_data, AV_PKT_DATA_DISPLAYMATRIX);
    if (side && side->size >= 9 * sizeof(int32_t)) {
        matrix = reinterpret_cast<const int32_t*>(side->data);
    }
#else
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (data && size >= 9 * sizeof(int32_t)) matrix = reinterpret_cast<const int32_t*>(data);
#endif
    if (!matrix) return static_cast<int>(imaging::Orientation::TopLeft);
    const double counterClockwise = av_display_rotation_get(matrix);
    if (!std::isfinite(counterClockwise)) return static_cast<int>(imaging::Orientation::TopLeft);
    double theta = -std::round(counterClockwise);  // clockwise, 0 <= theta < 360
    theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
    using imaging::Orientation;
    Orientation o = Orientation::TopLeft;
    if (std::fabs(theta - 90) < 1.0) {
        o = matrix[3] > 0 ? Orientation::LeftTop : Orientation::RightTop;
    } else if (std::fabs(theta - 180) < 1.0) {
        const bool across = matrix[0] < 0, upDown = matrix[4] < 0;
        o = across && upDown ? Orientation::BottomRight
            : across         ? Orientation::TopRight
            : upDown         ? Orientation::BottomLeft
                             : Orientation::TopLeft;
    } else if (std::fabs(theta - 270) < 1.0) {
        o = matrix[3] < 0 ? Orientation::RightBottom : Orientation::LeftBottom;
    } else if (std::fabs(theta) < 1.0 && matrix[4] < 0) {
        o = Orientation::BottomLeft;
    }
    return static_cast<int>(o);
}

// One row of red-green-blue pixels as the DIB's blue-green-red. Every frame of a video goes
// through here at its full size, so the x86 build turns five pixels a step with one byte
// shuffle where the processor has it.
void swapRedBluePlain(uint8_t* dst, const uint8_t* src, int32_t width) {
    for (int32_t x = 0; x < width; ++x, dst += 3, src += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
    }
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("ssse3"))) void swapRedBlueShuffle(uint8_t* dst, const uint8_t* src,
                                                         int32_t width) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    int32_t x = 0;
    // Each step reads and writes 16 bytes for its 15: the 16th is the next pixel's first byte,
    // written again by the next step, so a step only runs while that pixel is in the row.
    for (; x + 6 <= width; x += 5) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * x), _mm_shuffle_epi8(v, order));
    }
    swapRedBluePlain(dst + 3 * x, src + 3 * x, width - x);
}

void swapRedBlue(uint8_t* dst, const uint8_t* src, int32_t width) {
    static const bool shuffle = __builtin_cpu_supports("ssse3");
    if (shuffle) {
        swapRedBlueShuffle(dst, src, width);
    } else {
        swapRedBluePlain(dst, src, width);
    }
}
#else
void swapRedBlue(uint8_t* dst, const uint8_t* src, int32_t width) {
    swapRedBluePlain(dst, src, width);
}
#endif

}  // namespace

VideoDecoder::VideoDecoder(std::string path, int64_t scanLimit)
    : m_path(std::move(path)),
      m_scanLimit(scanLimit > 0 ? std::min(scanLimit, kMaxScannedFrames) : kMaxScannedFrames) {}

VideoDecoder::~VideoDecoder() = default;

int VideoDecoder::interruptCallback(void* opaque) {
    const auto* decoder = static_cast<const VideoDecoder*>(opaque);
    return decoder->expired() || decoder->stopAsked() ? 1 : 0;
}

void VideoDecoder::arm(std::chrono::seconds limit) {
    m_deadline = std::chrono::steady_clock::now() + limit;
}

bool VideoDecoder::expired() const {
    return std::chrono::steady_clock::now() > m_deadline;
}

tessaline::Status VideoDecoder::open(const std::string& path, std::unique_ptr<VideoDecoder>& out,
                                     int64_t scanLimit, const tessaline::WorkControl* control) {
    using tessaline::ErrorCode;
    using tessaline::Status;
    out.reset();
    if (path.empty()) return Status(ErrorCode::kIo, "video: no file name");
    // A named pipe or a device would block the first read beyond any time limit.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return Status(ErrorCode::kIo, "video: " + path + ": not a regular file");
    try {
        std::unique_ptr<VideoDecoder> decoder(new VideoDecoder(path, scanLimit));
        decoder->m_control = control;
        // Asked at every step: a stopped opening leaves no decoder, whatever the step made of
        // the interrupted reads.
        const auto stopped = [&] {
            return Status(ErrorCode::kCancelled, "video: " + path + ": stopped");
        };
        decoder->arm(kOpenTimeLimit);
        const bool input = decoder->openInput();
        if (decoder->stopAsked()) return stopped();
        if (!input)
            return Status(ErrorCode::kDamaged,
                          "video: " + path + ": no container that can be read");
        Status status = decoder->openStream();
        if (!status.ok()) return status;
        decoder->arm(kScanTimeLimit);
        decoder->scanPackets();
        if (decoder->stopAsked()) return stopped();
        decoder->arm(kScanTimeLimit);
        decoder->checkByDecoding();
        if (decoder->stopAsked()) return stopped();
        if (decoder->m_broken)
            return Status(ErrorCode::kDamaged, "video: " + path + ": frames cannot be decoded");
        // Later reads belong to whoever asks for frames, not to this caller.
        decoder->m_control = nullptr;
        out = std::move(decoder);
        return Status::Ok();
    } catch (const std::bad_alloc&) {
        return Status(ErrorCode::kOutOfMemory, "video: " + path + ": out of memory");
    }
}

bool VideoDecoder::openInput() {
    m_format.reset();
    AVFormatContext* format = avformat_alloc_context();
    if (!format) return false;
    format->interrupt_callback.callback = &VideoDecoder::interruptCallback;
    format->interrupt_callback.opaque = this;
    // Containers that leave the presentation time of some packets open (MPEG program streams,
    // AVI with B-frames) get it filled in from the decoding times, so that every frame can be
    // numbered by its timestamp.
    format->flags |= AVFMT_FLAG_GENPTS;

    // The path is a file name, never a URL or a protocol chain.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const std::string url = "file:" + m_path;
    int result = avformat_open_input(&format, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (result < 0) return false;  // the context is freed by the failed open
    m_format.reset(format);
    if (avformat_find_stream_info(format, nullptr) < 0) return false;
    if (m_stream >= 0) {
        // Opened again for a rewind: the stream must still be the one the count was made on.
        if (m_stream >= static_cast<int>(format->nb_streams) ||
            format->streams[m_stream]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
            return false;
        }
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            format->streams[i]->discard =
                static_cast<int>(i) == m_stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        }
    }
    return true;
}

tessaline::Status VideoDecoder::openStream() {
    using tessaline::ErrorCode;
    using tessaline::Status;
    AVFormatContext* format = m_format.get();
    // The first video stream, wherever it sits among the others; a cover picture attached to
    // an audio file is not a video.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* st = format->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            m_stream = static_cast<int>(i);
            break;
        }
    }
    if (m_stream < 0)
        return Status(ErrorCode::kNotThisFormat, "video: " + m_path + ": no video stream");
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        format->streams[i]->discard =
            static_cast<int>(i) == m_stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }

    const AVStream* st = format->streams[m_stream];
    const AVCodecParameters* par = st->codecpar;
    if (par->width <= 0 || par->height <= 0 ||
        !imaging::withinBudget(static_cast<uint64_t>(par->width),
                               static_cast<uint64_t>(par->height))) {
        return Status(ErrorCode::kTooLarge, "video: " + m_path + ": frame size " +
                                                std::to_string(par->width) + "x" +
                                                std::to_string(par->height) + " is out of range");
    }
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) {
        // Named as FFmpeg names it: the long name, and the short one a user can look up.
        const AVCodecDescriptor* named = avcodec_descriptor_get(par->codec_id);
        if (!named) {
            char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
            av_fourcc_make_string(tag, par->codec_tag);
            return Status(ErrorCode::kUnsupported, "video: " + m_path +
                                                       ": its video is in a coding FFmpeg does "
                                                       "not know (tag " +
                                                       tag + ")");
        }
        const std::string coding = std::string(named->long_name ? named->long_name : named->name) +
                                   " (" + named->name + ")";
        return Status(ErrorCode::kUnsupported, "video: " + m_path + ": its video is " + coding +
                                                   ", which the installed FFmpeg cannot decode");
    }
    // One thread more than the CPUs this process may use (the caller waits on every frame),
    // at most 16 as the decoders themselves choose; when the decoder cannot start them (a
    // process limit), it decodes on the caller's thread alone.
    const int cpus = tessaline::AvailableCpuCount();
    int opened = 0;
    for (const int threads : {cpus > 1 ? std::min(cpus + 1, 16) : 1, 1}) {
        m_codec.reset(avcodec_alloc_context3(codec));
        if (!m_codec)
            return Status(ErrorCode::kOutOfMemory, "video: " + m_path + ": out of memory");
        if (avcodec_parameters_to_context(m_codec.get(), par) < 0)
            return Status(ErrorCode::kDamaged, "video: " + m_path + ": unusable stream parameters");
        m_codec->thread_count = threads;
        // Pictures that grow past the pixel budget mid-stream are refused by the decoder itself.
        m_codec->max_pixels = static_cast<int64_t>(imaging::kMaxPixels);
        m_codec->pkt_timebase = st->time_base;
        opened = avcodec_open2(m_codec.get(), codec, nullptr);
        if (opened >= 0) break;
    }
    if (opened < 0) {
        m_codec.reset();
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(opened, text, sizeof text);
        const bool memory = opened == AVERROR(ENOMEM);
        return Status(memory ? ErrorCode::kOutOfMemory : ErrorCode::kUnsupported,
                      "video: " + m_path + ": the decoder cannot start: " + text);
    }

    m_packet.reset(av_packet_alloc());
    m_scratch.reset(av_frame_alloc());
    m_current.frame.reset(av_frame_alloc());
    m_previous.frame.reset(av_frame_alloc());
    if (!m_packet || !m_scratch || !m_current.frame || !m_previous.frame)
        return Status(ErrorCode::kOutOfMemory, "video: " + m_path + ": out of memory");

    m_timeBase = st->time_base;
    m_width = par->width;
    m_height = par->height;
    m_orientation = displayOrientation(st);
    if (validRate(st->avg_frame_rate)) {
        m_rate = st->avg_frame_rate;
    } else if (validRate(st->r_frame_rate)) {
        m_rate = st->r_frame_rate;
    }
    if (validRate(m_rate)) m_frameRate = av_q2d(m_rate);
    return Status::Ok();
}

// Counts the frames the video stream really holds by reading its packets (no decoding), and
// keeps their timestamps so that frame i can be found again as the i-th in presentation
// order: the container's duration rounded to whole seconds loses the tail of the clip, and
// duration x rate is only an estimate for streams with a varying rate.
void VideoDecoder::scanPackets() {
    AVFormatContext* format = m_format.get();
    AVPacket* packet = m_packet.get();
    std::vector<int64_t> timestamps;
    struct KeyPacket {
        int64_t dts;
        int64_t pts;
        int64_t ordinal;
    };
    std::vector<KeyPacket> keyPackets;
    bool allTimestamps = true;
    bool risingPts = true;  // every packet shown after the one decoded before it
    bool complete = false;
    int64_t scanned = 0;

    for (;;) {
        int result = av_read_frame(format, packet);
        if (result == AVERROR(EAGAIN) && !expired() && !stopAsked()) continue;
        if (result < 0) {
            // Like ffmpeg itself, any read error ends the stream; the decoding passes will stop
            // at the same place. Only the time limit leaves the count unfinished.
            complete = result != AVERROR_EXIT && !expired();
            if (result != AVERROR_EOF) m_damaged = true;
            break;
        }
        const bool counted = packet->stream_index == m_stream && packet->size > 0 &&
                             !(packet->flags & AV_PKT_FLAG_DISCARD);
        if (counted) {
            if (packet->flags & AV_PKT_FLAG_CORRUPT) m_damaged = true;
            if (!m_haveFirstPacket) {
                m_haveFirstPacket = true;
                m_firstDts = packet->dts;
                m_firstSize = packet->size;
            }
            if (packet->pts == AV_NOPTS_VALUE) allTimestamps = false;
            if (packet->pts != AV_NOPTS_VALUE &&
                (timestamps.empty() || packet->pts >= m_lastShownPts)) {
                m_lastShownPts = packet->pts;
                m_lastShownDuration = packet->duration;
            }
            if (!timestamps.empty() && packet->pts <= timestamps.back()) risingPts = false;
            timestamps.push_back(packet->pts);
            if (packet->flags & AV_PKT_FLAG_KEY) {
                keyPackets.push_back({packet->dts, packet->pts, scanned});
            }
            ++scanned;
        } else if (packet->stream_index == m_stream && !m_haveFirstPacket && packet->size > 0) {
            // A packet decoded only as a reference still has to be where a rewind starts.
            m_haveFirstPacket = true;
            m_firstDts = packet->dts;
            m_firstSize = packet->size;
        }
        av_packet_unref(packet);
        if (scanned >= m_scanLimit) break;
        if (m_control && counted && scanned % kScanReportEvery == 0) {
            m_control->Report(scanned);
            if (m_control->StopRequested()) break;
        }
    }
    av_packet_unref(packet);

    if (!complete) {
        // Too long to scan is too long to decode through at opening as well.
        m_damaged = false;
        countWithoutScan(scanned);
        return;
    }
    m_frameCount = static_cast<int32_t>(scanned);

    // A stream whose decoder holds pictures back to reorder them (B-frames) yet whose packets
    // are shown in decoding order carries made-up timestamps (an AVI holds none of its own for
    // them): they cannot tell the pictures' order.
    const bool reorders = format->streams[m_stream]->codecpar->video_delay > 0;
    for (const KeyPacket& key : keyPackets) {
        m_keyPackets.push_back({key.dts, key.pts, -1, static_cast<int32_t>(key.ordinal)});
    }
    if (allTimestamps && !timestamps.empty()) {
        // Times that cannot tell the order can still tell how long each frame is shown.
        m_times = timestamps;
        std::sort(m_times.begin(), m_times.end());
        if (std::adjacent_find(m_times.begin(), m_times.end()) != m_times.end()) m_times.clear();
    }
    if (allTimestamps && !timestamps.empty() && !(reorders && risingPts)) {
        std::sort(timestamps.begin(), timestamps.end());
        if (std::adjacent_find(timestamps.begin(), timestamps.end()) == timestamps.end()) {
            m_presentation = std::move(timestamps);
            m_numbering = video::FrameNumbering::Timestamps;
            trimPresentation(INT64_MIN);
        }
    }
    if (m_numbering == video::FrameNumbering::Rate && allTimestamps && reorders && risingPts) {
        numberByOutputOrder();
    }
}

// Keeps only the frames shown at or after `firstShown`, and numbers the key frames again.
void VideoDecoder::trimPresentation(int64_t firstShown) {
    auto first = std::lower_bound(m_presentation.begin(), m_presentation.end(), firstShown);
    m_presentation.erase(m_presentation.begin(), first);
    m_frameCount = static_cast<int32_t>(m_presentation.size());
    m_keys.clear();
    for (const KeyFrame& key : m_keyPackets) {
        if (key.pts < firstShown) continue;
        const int32_t index = lookupTimestamp(key.pts);
        if (index >= 0) m_keys.push_back({key.dts, key.pts, index});
    }
}

// The timestamps do not tell the order the decoder gives its pictures in (an AVI holds none
// for B-frames of a reordering codec, and the ones made up for them can be wrong): frame n is
// the n-th picture from the start.
void VideoDecoder::numberByOutputOrder() {
    m_numbering = video::FrameNumbering::Output;
    m_presentation.clear();
    // A key frame starts a closed group in the common case (an H.264 IDR picture): it is
    // shown after every picture decoded before it. The passes from the first frame check
    // that before seeks rely on it.
    m_keys.clear();
    for (const KeyFrame& key : m_keyPackets) {
        if (key.dts == AV_NOPTS_VALUE) {
            m_keys.clear();
            break;
        }
        m_keys.push_back({key.dts, key.pts, key.ordinal, key.ordinal});
    }
    m_seekByDts = true;
}

// Decodes the head of the stream once. The first picture the decoder gives is frame 0:
// frames shown before it never decode (their references were cut off) and are not counted.
// A file with damaged packets is decoded to its end, and its frames are exactly the pictures
// that came out. (Reading from the start checks the timestamps against the decoder's order
// on the way, see frameNumber.)
void VideoDecoder::checkByDecoding() {
    if (m_frameCount <= 0) return;
    std::vector<int64_t> shown;
    m_outputLog = &shown;
    const AVFrame* found = nullptr;
    Step step = Step::Broken;
    if (rewind()) step = decodeTo(m_damaged ? INT32_MAX : 0, found);
    m_outputLog = nullptr;
    if (m_broken) return;
    if (step == Step::Broken) {
        // Out of time: keep the packet count; the passes find out the rest.
        m_head.clear();
        m_pass.positioned = false;
        return;
    }
    const bool ended = step == Step::Ended;
    if (m_numbering == video::FrameNumbering::Timestamps) {
        bool ordered = !shown.empty() && shown[0] != AV_NOPTS_VALUE;
        if (ordered && ended && m_damaged) {
            // The pictures that came out, and only those, are the frames.
            ordered = std::adjacent_find(shown.begin(), shown.end(), [](int64_t a, int64_t b) {
                          return a >= b;
                      }) == shown.end();
            std::vector<int64_t> kept;
            for (int64_t ts : shown) {
                const int32_t index = ordered ? lookupTimestamp(ts) : -1;
                if (index < 0) {
                    ordered = false;
                    break;
                }
                kept.push_back(m_presentation[index]);
            }
            if (ordered) {
                m_presentation = std::move(kept);
                trimPresentation(m_presentation.front());
            }
        } else if (ordered) {
            const int32_t first = lookupTimestamp(shown[0]);
            if (first >= 0) trimPresentation(m_presentation[first]);
            ordered = first >= 0;
        }
        if (!ordered) numberByOutputOrder();
    }
    if (ended) {
        m_frameCount = static_cast<int32_t>(shown.size());
        m_lastFrame = m_frameCount - 1;
    }
    if (m_numbering == video::FrameNumbering::Timestamps &&
        static_cast<int32_t>(m_presentation.size()) != m_frameCount) {
        numberByOutputOrder();
    }
    // Pictures lost to damage put the key frames' places in decoding order out of step.
    if (m_numbering == video::FrameNumbering::Output && m_damaged) m_keys.clear();
}

// The scan ran out of time or room: fall back to the container's frame count if it agrees
// with duration x rate, else to that product rounded to the nearest frame.
void VideoDecoder::countWithoutScan(int64_t scanned) {
    const AVFormatContext* format = m_format.get();
    const AVStream* st = format->streams[m_stream];
    double seconds = 0;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
        seconds = static_cast<double>(st->duration) * av_q2d(st->time_base);
    } else if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
        seconds = static_cast<double>(format->duration) / AV_TIME_BASE;
    }
    const double estimate = seconds * m_frameRate;
    int64_t count = 0;
    if (st->nb_frames > 0 && (estimate <= 0 || (st->nb_frames <= estimate * 1.5 + 2 &&
                                                st->nb_frames >= estimate / 1.5 - 2))) {
        count = st->nb_frames;
    } else if (estimate > 0 && std::isfinite(estimate)) {
        count = std::llround(std::min(estimate, static_cast<double>(INT32_MAX - 1)));
    }
    count = std::max(count, scanned);
    m_frameCount = static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX - 1));
    m_numbering = video::FrameNumbering::Rate;
}

int32_t VideoDecoder::lookupTimestamp(int64_t ts) const {
    if (m_presentation.empty()) return -1;
    auto it = std::lower_bound(m_presentation.begin(), m_presentation.end(), ts);
    if (it != m_presentation.end() && *it == ts) {
        return static_cast<int32_t>(it - m_presentation.begin());
    }
    // Not an exact match (a decoder that rounds its timestamps): take the nearest frame if
    // it is closer than half the distance to its neighbour.
    int64_t best = -1;
    int64_t distance = INT64_MAX;
    auto consider = [&](std::vector<int64_t>::const_iterator c) {
        int64_t d = *c > ts ? *c - ts : ts - *c;
        if (d < distance) {
            distance = d;
            best = c - m_presentation.begin();
        }
    };
    if (it != m_presentation.end()) consider(it);
    if (it != m_presentation.begin()) consider(it - 1);
    if (best < 0) return -1;
    int64_t gap = INT64_MAX;
    if (best + 1 < static_cast<int64_t>(m_presentation.size())) {
        gap = m_presentation[best + 1] - m_presentation[best];
    }
    if (best > 0) gap = std::min(gap, m_presentation[best] - m_presentation[best - 1]);
    if (gap != INT64_MAX && distance * 2 >= gap) return -1;
    return static_cast<int32_t>(best);
}

bool VideoDecoder::rateUsable() const {
    return m_numbering == video::FrameNumbering::Rate && m_anchorKnown && !m_rateBroken &&
           m_frameRate > 0 && m_timeBase.num > 0 && m_timeBase.den > 0;
}

int64_t VideoDecoder::rateIndex(int64_t ts) const {
    const double index = static_cast<double>(ts - m_anchor) * av_q2d(m_timeBase) * m_frameRate;
    if (!std::isfinite(index) || index < -1 || index > INT32_MAX - 1) return -1;
    return std::llround(index);
}

int32_t VideoDecoder::frameNumber(const AVFrame* frame) {
    const int64_t ts = frame->best_effort_timestamp;
    if (m_outputLog) m_outputLog->push_back(ts);
    if (m_pass.fromStart) {
        // From the first frame on, the n-th picture out of the decoder is frame n. Check the
        // timestamps against that while it is cheap to, so that a later seek can rely on them.
        const int32_t index = m_pass.count;
        if (m_numbering == video::FrameNumbering::Timestamps) {
            if (!m_outputLog && (ts == AV_NOPTS_VALUE || lookupTimestamp(ts) != index)) {
                numberByOutputOrder();
            }
        } else if (m_numbering == video::FrameNumbering::Output) {
            if (isKeyFrame(frame)) {
                const size_t k = static_cast<size_t>(m_pass.keys++);
                if (k >= m_keyPackets.size() || m_keyPackets[k].ordinal != index) m_keys.clear();
            }
        } else if (ts != AV_NOPTS_VALUE) {
            if (!m_anchorKnown && index == 0) {
                m_anchor = ts;
                m_anchorKnown = true;
            } else if (m_anchorKnown && rateIndex(ts) != index) {
                m_rateBroken = true;
            }
        }
        return index;
    }
    if (m_numbering == video::FrameNumbering::Output) {
        // Pictures that came out before the key frame belong to an open group: where the
        // key frame stands among the shown pictures is then unknown.
        if (m_pass.skipped > 0 || m_keys.empty()) return -1;
        return m_pass.seekBase + m_pass.count;
    }
    if (m_numbering == video::FrameNumbering::Timestamps && ts != AV_NOPTS_VALUE) {
        return lookupTimestamp(ts);
    }
    if (rateUsable() && ts != AV_NOPTS_VALUE) {
        int64_t index = rateIndex(ts);
        return index >= 0 ? static_cast<int32_t>(index) : -1;
    }
    return -1;
}

// Keeps a reference to one of the first pictures while they fit the memory set aside.
void VideoDecoder::keepHeadFrame(const AVFrame* frame) {
    auto bytesOf = [](const AVFrame* f) {
        size_t bytes = 0;
        for (const AVBufferRef* buf : f->buf) bytes += buf ? buf->size : 0;
        return bytes;
    };
    size_t bytes = bytesOf(frame);
    for (const av::FramePtr& held : m_head) bytes += bytesOf(held.get());
    if (bytes > kHeadMemory) return;
    av::FramePtr copy(av_frame_clone(frame));
    if (copy) m_head.push_back(std::move(copy));
}

void VideoDecoder::startPass(bool fromStart) {
    avcodec_flush_buffers(m_codec.get());
    av_frame_unref(m_current.frame.get());
    av_frame_unref(m_previous.frame.get());
    m_current.index = -1;
    m_previous.index = -1;
    av_packet_unref(m_packet.get());
    m_pass = Pass{};
    m_pass.positioned = true;
    m_pass.fromStart = fromStart;
    m_pass.trusted = fromStart;
}

// The next packet of the video stream into m_packet: 0, or a negative error at the end.
int VideoDecoder::readVideoPacket() {
    AVPacket* packet = m_packet.get();
    for (;;) {
        av_packet_unref(packet);
        int result = av_read_frame(m_format.get(), packet);
        if (result == AVERROR(EAGAIN)) {
            if (expired()) return AVERROR_EXIT;
            continue;
        }
        if (result < 0) return result;
        // An empty packet would read as "end of stream" to the decoder.
        if (packet->stream_index == m_stream && packet->size > 0) return 0;
    }
}

// Back to the first packet of the stream. A seek that does not land exactly there (some
// containers seek only approximately) is replaced by opening the file again.
bool VideoDecoder::rewind() {
    ++m_stats.rewinds;
    startPass(true);
    if (m_broken || !m_haveFirstPacket) return false;
    bool landed = false;
    const AVStream* st = m_format->streams[m_stream];
    int64_t ts = m_firstDts != AV_NOPTS_VALUE       ? m_firstDts
                 : st->start_time != AV_NOPTS_VALUE ? st->start_time
                                                    : INT64_MIN;
    if (av_seek_frame(m_format.get(), m_stream, ts, AVSEEK_FLAG_BACKWARD) >= 0 &&
        readVideoPacket() == 0) {
        landed = m_packet->dts == m_firstDts && m_packet->size == m_firstSize;
    }
    if (!landed) {
        ++m_stats.reopens;
        if (!openInput()) {
            m_format.reset();
            m_broken = true;
            m_pass.positioned = false;
            return false;
        }
        if (readVideoPacket() != 0) return false;
    }
    m_pass.pendingPacket = true;
    return true;
}

bool VideoDecoder::seekWouldHelp(int32_t target) const {
    if (m_numbering == video::FrameNumbering::Rate) return rateUsable();
    auto it = std::find_if(m_keys.rbegin(), m_keys.rend(),
                           [target](const KeyFrame& k) { return k.index <= target; });
    return it != m_keys.rend() && it->index > m_current.index;
}

// Positions the demuxer at a key frame before `target`; each further attempt starts one
// key frame (or a stretch of seconds) earlier.
VideoDecoder::Seek VideoDecoder::seekBefore(int32_t target, int attempt) {
    if (m_broken) return Seek::Impossible;
    if (m_numbering != video::FrameNumbering::Rate) {
        // The last key frame in decoding order that is shown no later than the target: every
        // frame from it on to the target can be decoded without what came before it.
        int64_t position = -1;
        for (int64_t i = static_cast<int64_t>(m_keys.size()) - 1; i >= 0; --i) {
            if (m_keys[i].index <= target) {
                position = i;
                break;
            }
        }
        position -= attempt;
        if (position <= 0) return Seek::Impossible;  // the first key frame: a rewind does that
        const KeyFrame& key = m_keys[position];
        const int64_t wanted = key.dts != AV_NOPTS_VALUE ? key.dts : key.pts;
        for (int variant = 0; variant < 2; ++variant) {
            const bool byDts = m_seekByDts != (variant == 1);
            const int64_t ts = byDts ? key.dts : key.pts;
            if (ts == AV_NOPTS_VALUE) continue;
            ++m_stats.seeks;
            startPass(false);
            m_pass.seekBase = key.index;
            if (av_seek_frame(m_format.get(), m_stream, ts, AVSEEK_FLAG_BACKWARD) < 0 ||
                readVideoPacket() != 0) {
                continue;
            }
            m_pass.pendingPacket = true;
            // The first packet tells where the seek landed: at the key frame or before it is
            // right (before costs some decoding), after it would miss the target.
            const int64_t got = m_packet->dts != AV_NOPTS_VALUE ? m_packet->dts : m_packet->pts;
            if (got == AV_NOPTS_VALUE || wanted == AV_NOPTS_VALUE) return Seek::Positioned;
            if (got <= wanted) {
                m_seekByDts = byDts;
                return Seek::Positioned;
            }
        }
        m_pass.positioned = false;
        return Seek::TryEarlier;
    }
    if (!rateUsable() || attempt >= 3) return Seek::Impossible;
    static const double kBackoffSeconds[] = {0, 2, 20};
    const double seconds = target / m_frameRate - kBackoffSeconds[attempt];
    if (seconds <= 0) return Seek::Impossible;
    const int64_t ts = m_anchor + static_cast<int64_t>(seconds / av_q2d(m_timeBase));
    ++m_stats.seeks;
    startPass(false);
    if (av_seek_frame(m_format.get(), m_stream, ts, AVSEEK_FLAG_BACKWARD) < 0) {
        m_pass.positioned = false;
        return Seek::TryEarlier;
    }
    return Seek::Positioned;
}

// Decodes on until frame `target` comes out. Found: `found` is that picture. Late: a later
// picture came first. Ended: the stream ended before it. Broken: the pass cannot go on (time
// limit, no frame number).
VideoDecoder::Step VideoDecoder::decodeTo(int32_t target, const AVFrame*& found) {
    AVCodecContext* codec = m_codec.get();
    // Each packet is fed at most once per pass; a pass never needs more than the stream.
    int64_t budget = static_cast<int64_t>(m_frameCount) * 2 + 1024;
    int64_t errors = 0;
    for (;;) {
        if (expired()) {
            m_pass.positioned = false;
            return Step::Broken;
        }
        int result = avcodec_receive_frame(codec, m_scratch.get());
        if (result == 0) {
            ++m_stats.framesDecoded;
            if (!m_pass.trusted) {
                // After a seek, pictures before the first key frame may show missing
                // references; they are not frames of the stream as it plays.
                if (!isKeyFrame(m_scratch.get())) {
                    ++m_pass.skipped;
                    av_frame_unref(m_scratch.get());
                    continue;
                }
                m_pass.trusted = true;
            }
            const int32_t index = frameNumber(m_scratch.get());
            ++m_pass.count;
            if (index < 0) {
                av_frame_unref(m_scratch.get());
                m_pass.positioned = false;
                return Step::Broken;
            }
            if (m_outputLog && m_head.size() == static_cast<size_t>(index) &&
                m_head.size() < kHeadFrames) {
                keepHeadFrame(m_scratch.get());
            }
            std::swap(m_current, m_previous);
            av_frame_unref(m_current.frame.get());
            av_frame_move_ref(m_current.frame.get(), m_scratch.get());
            m_current.index = index;
            m_pass.maxIndex = std::max(m_pass.maxIndex, index);
            if (index == target) {
                found = m_current.frame.get();
                return Step::Found;
            }
            // Past the target: it did not come out of this pass. Another picture in its place
            // would be a frame the stream does not have.
            if (index > target) return Step::Late;
            continue;
        }
        if (result == AVERROR_EOF) {
            m_pass.drained = true;
            // Every picture the stream holds after this point has come out; frames numbered
            // beyond the last of them will never be found, wherever a pass starts. (A stream
            // that decodes to nothing is then refused at once, not decoded again per frame.)
            if (m_pass.fromStart || (m_pass.trusted && m_pass.maxIndex >= 0)) {
                m_lastFrame = std::min(m_lastFrame, m_pass.maxIndex);
            }
            return Step::Ended;
        }
        if (result != AVERROR(EAGAIN)) {
            // A damaged picture: skip it, within reason.
            if (++errors > budget) {
                m_pass.positioned = false;
                return Step::Broken;
            }
            continue;
        }
        if (m_pass.inputEnded) {
            // The decoder wants more after it was told the stream had ended.
            m_pass.drained = true;
            return Step::Ended;
        }
        if (!m_pass.pendingPacket) {
            int read = readVideoPacket();
            if (read == AVERROR_EXIT && expired()) {
                m_pass.positioned = false;
                return Step::Broken;
            }
            if (read < 0) {
                m_pass.inputEnded = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
        }
        m_pass.pendingPacket = false;
        if (--budget < 0) {
            m_pass.positioned = false;
            return Step::Broken;
        }
        ++m_stats.packetsSent;
        // A packet the decoder rejects is a damaged one; the next key frame recovers.
        avcodec_send_packet(codec, m_packet.get());
        av_packet_unref(m_packet.get());
    }
}

// A converter of its own for each call: a decoder stays open as long as its file is in the
// list, and a converter set up for it holds a full frame besides.
codecs::FrameTime VideoDecoder::frameDuration(int32_t index) const {
    if (index < 0 || index >= m_frameCount) return {};
    const auto inTimeBase = [&](int64_t ticks) -> codecs::FrameTime {
        if (ticks <= 0 || m_timeBase.num <= 0 || m_timeBase.den <= 0) return {};
        return {ticks * m_timeBase.num, m_timeBase.den};
    };
    const codecs::FrameTime perRate =
        validRate(m_rate) ? codecs::FrameTime{m_rate.den, m_rate.num} : codecs::FrameTime{};
    // The frames' own times: those they are numbered by, else those the scan found when
    // there is one for every frame (frames numbered in the decoder's order are still shown
    // in the order of their times).
    const std::vector<int64_t>& times =
        m_numbering == video::FrameNumbering::Timestamps ? m_presentation : m_times;
    if (times.size() != static_cast<size_t>(m_frameCount)) return perRate;
    const auto at = static_cast<size_t>(index);
    if (at + 1 < times.size()) {
        const codecs::FrameTime gap = inTimeBase(times[at + 1] - times[at]);
        return gap.known() ? gap : perRate;
    }
    // The last frame lasts as long as its packet says, else as long as the one before it.
    if (times[at] == m_lastShownPts) {
        const codecs::FrameTime own = inTimeBase(m_lastShownDuration);
        if (own.known()) return own;
    }
    if (at > 0) {
        const codecs::FrameTime before = inTimeBase(times[at] - times[at - 1]);
        if (before.known()) return before;
    }
    return perRate;
}

int VideoDecoder::frameDib(int index, std::vector<uint8_t>& out) {
    out.clear();
    video::Picture held;
    if (!picture(index, held)) return 0;
    return video::FrameConverter().toDib(held, out);
}

bool VideoDecoder::frameImage(int index, CxImage& image) {
    video::Picture held;
    if (!picture(index, held)) {
        image.Destroy();
        return false;
    }
    return video::FrameConverter().toImage(held, image);
}

bool VideoDecoder::picture(int index, video::Picture& out) {
    out = video::Picture{};
    if (m_broken || index < 0 || index >= m_frameCount || index > m_lastFrame) return false;
    try {
        arm(kFrameTimeLimit);
        if (static_cast<size_t>(index) < m_head.size()) return hold(m_head[index].get(), out);
        m_head.clear();  // reading has moved on past the head, or jumped elsewhere
        if (m_pass.positioned) {
            if (m_current.index == index) return hold(m_current.frame.get(), out);
            if (m_previous.index == index) return hold(m_previous.frame.get(), out);
        }
        const AVFrame* found = nullptr;

        // Reading on from where the decoder stands is the common case: the render driver and
        // the thumbnail strip ask for frames in order.
        const bool knownPosition = m_current.valid() || m_pass.fromStart;
        if (m_pass.positioned && !m_pass.drained && knownPosition && m_current.index < index &&
            (index - m_current.index <= kForwardWindow || !seekWouldHelp(index))) {
            Step step = decodeTo(index, found);
            if (step == Step::Found) return hold(found, out);
            if (step == Step::Ended && index > m_lastFrame) return false;
        }

        for (int attempt = 0; attempt < kSeekAttempts; ++attempt) {
            const Seek seek = seekBefore(index, attempt);
            if (seek == Seek::Impossible) break;
            if (seek == Seek::TryEarlier) continue;
            Step step = decodeTo(index, found);
            if (step == Step::Found) return hold(found, out);
            if (step == Step::Ended && index > m_lastFrame) return false;
            if (step == Step::Broken) break;
        }

        if (!rewind()) return false;
        if (decodeTo(index, found) == Step::Found) return hold(found, out);
        return false;
    } catch (const std::bad_alloc&) {
        out = video::Picture{};
        m_pass.positioned = false;
        return false;
    }
}

// A second reference to the decoder's picture: the decoder never writes into a picture it
// has handed out, and takes fresh buffers while this one is held.
bool VideoDecoder::hold(const AVFrame* frame, video::Picture& out) const {
    out = video::Picture{};
    if (!frame) return false;
    av::FramePtr copy(av_frame_clone(frame));
    if (!copy) return false;
    out.frame = std::move(copy);
    out.width = m_width;
    out.height = m_height;
    out.orientation = m_orientation;
    return true;
}

namespace video {

FrameConverter::FrameConverter() = default;
FrameConverter::~FrameConverter() = default;

// Sets the context up for converting `rows` rows of the frame to red-green-blue rows of
// `outWidth` x `outRows`, in the conversion's own picture.
//
// The conversion is set up the way the ffmpeg program sets up its own (bicubic scaler, the
// frame's colour matrix and range, red-green-blue order: the blue-green-red converters round
// differently on some paths), so that the pixels are the ones it gives. It writes into
// an aligned, padded picture of its own: the fast converters store whole blocks of pixels and
// may run past the last pixel of a row, and they narrow their work when the rows given to
// them leave no room for that.
SwsContext* FrameConverter::Conversion::prepare(const AVFrame* frame, int rows, int outWidth,
                                                int outRows) {
    // The cached-context call takes the old context over: it hands it back, or frees it and
    // returns a new one (or null when that fails).
    sws.reset(sws_getCachedContext(sws.release(), frame->width, rows,
                                   static_cast<AVPixelFormat>(frame->format), outWidth, outRows,
                                   AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr));
    SwsContext* c = sws.get();
    if (!c) return nullptr;

    // Follow the frame's own colour matrix and range; unmarked frames get the SD matrix and
    // limited range. Setting them rebuilds the conversion tables, so only when something
    // changed (a new context starts from the defaults again).
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    if (desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB) && !(desc->flags & AV_PIX_FMT_FLAG_PAL)) {
        const int matrix =
            frame->colorspace == AVCOL_SPC_UNSPECIFIED || frame->colorspace == AVCOL_SPC_RGB
                ? SWS_CS_DEFAULT
                : static_cast<int>(frame->colorspace);
        const int fullRange = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
        const Setup wanted{frame->width, rows, frame->format, matrix, fullRange};
        if (!(wanted == setup) || c != context) {
            sws_setColorspaceDetails(c, sws_getCoefficients(matrix), fullRange,
                                     sws_getCoefficients(matrix), 1, 0, 1 << 16, 1 << 16);
            setup = wanted;
            context = c;
        }
    }

    AVFrame* out = rgb.get();
    if (!out || out->width != outWidth || out->height != outRows) {
        rgb.reset(av_frame_alloc());
        out = rgb.get();
        if (!out) return nullptr;
        out->format = AV_PIX_FMT_RGB24;
        out->width = outWidth;
        out->height = outRows;
        if (av_frame_get_buffer(out, 0) < 0) {
            rgb.reset();
            return nullptr;
        }
    }
    return c;
}

// Converts a decoded picture to red-green-blue rows at the stream's size.
const AVFrame* FrameConverter::toRgb(const Picture& picture) {
    const AVFrame* frame = picture.frame.get();
    if (!frame || frame->width <= 0 || frame->height <= 0 || frame->format < 0) return nullptr;
    if (picture.width <= 0 || picture.height <= 0) return nullptr;
    SwsContext* sws = m_whole.prepare(frame, frame->height, picture.width, picture.height);
    if (!sws) return nullptr;
    AVFrame* rgb = m_whole.rgb.get();
    const int written =
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, rgb->data, rgb->linesize);
    return written == picture.height ? rgb : nullptr;
}

bool FrameConverter::toImage(const Picture& picture, CxImage& image) {
    image.Destroy();
    const AVFrame* rgb = toRgb(picture);
    if (!rgb) return false;
    const int32_t w = picture.width, h = picture.height;
    if (!image.Create(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 24, image.GetType())) {
        return false;
    }
    // Top row of the picture into the last row of the DIB.
    for (int32_t y = 0; y < h; ++y) {
        swapRedBlue(image.GetBits(h - 1 - y),
                    rgb->data[0] + static_cast<ptrdiff_t>(y) * rgb->linesize[0], w);
    }
    // The stream is shown turned or mirrored: the frame as a player shows it.
    if (imaging::NeedsTurning(picture.orientation) &&
        !imaging::ApplyOrientation(image, picture.orientation)) {
        image.Destroy();
        return false;
    }
    return true;
}

// Whether swscale converts each pair of rows of this frame on its own, with the same
// arithmetic whatever the rows around it: it does so for 8-bit 4:2:0 and 4:2:2 pictures at
// their own size and an even height (one chroma row per luma pair, no vertical filter). A
// context made for two rows then gives exactly the rows the whole-frame context gives.
static bool convertsRowPairs(const Picture& picture) {
    const AVFrame* frame = picture.frame.get();
    if (!frame || frame->width != picture.width || frame->height != picture.height) return false;
    if (frame->height % 2 != 0) return false;
    switch (frame->format) {
        case AV_PIX_FMT_YUV420P:
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUV422P:
        case AV_PIX_FMT_YUVJ422P:
            return true;
        default:
            return false;
    }
}

// Converts the row pairs of the stored frame the resample reads, and feeds those rows to it.
bool FrameConverter::resampleRows(const Picture& picture, long width, long height, CxImage& image) {
    const AVFrame* frame = picture.frame.get();
    const auto w = static_cast<uint32_t>(picture.width);
    const auto h = static_cast<uint32_t>(picture.height);
    // The information toImage's picture carries into Resample's: a fresh picture's, its
    // resolution swapped for a turn by a quarter.
    ImageInfo info = image.GetInfo();
    info.formatCode = image.GetType();
    if (picture.orientation >= 5 && picture.orientation <= 8) std::swap(info.xDpi, info.yDpi);

    codecs::RowResampler resampler;
    if (!resampler.Start(w, h, picture.orientation, width, height, 24, nullptr, false, info))
        return false;
    SwsContext* sws = m_pair.prepare(frame, 2, picture.width, 2);
    if (!sws) return false;
    const AVFrame* rgb = m_pair.rgb.get();
    m_row.resize(size_t(w) * 3);
    const bool halfHeightChroma =
        frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P;
    for (uint32_t y = 0; y < h; y += 2) {
        if (!resampler.Wants(y) && !resampler.Wants(y + 1)) continue;
        const uint32_t chromaRow = halfHeightChroma ? y / 2 : y;
        const uint8_t* planes[4] = {frame->data[0] + ptrdiff_t(y) * frame->linesize[0],
                                    frame->data[1] + ptrdiff_t(chromaRow) * frame->linesize[1],
                                    frame->data[2] + ptrdiff_t(chromaRow) * frame->linesize[2],
                                    nullptr};
        if (sws_scale(sws, planes, frame->linesize, 0, 2, rgb->data, rgb->linesize) != 2)
            return false;
        for (uint32_t i = 0; i < 2; ++i) {
            if (!resampler.Wants(y + i)) continue;
            swapRedBlue(m_row.data(), rgb->data[0] + ptrdiff_t(i) * rgb->linesize[0],
                        picture.width);
            resampler.Put(y + i, m_row.data(), nullptr);
        }
    }
    resampler.Finish(image);
    return image.IsValid();
}

bool FrameConverter::toImageResampled(const Picture& picture, long width, long height,
                                      CxImage& image) {
    m_rowByRow = false;
    if (convertsRowPairs(picture) &&
        codecs::RowResampler::Applies(static_cast<uint32_t>(picture.width),
                                      static_cast<uint32_t>(picture.height), picture.orientation,
                                      width, height)) {
        try {
            image.Destroy();
            if (resampleRows(picture, width, height, image)) {
                m_rowByRow = true;
                return true;
            }
        } catch (const std::bad_alloc&) {
        }
    }
    // Everything else is converted whole, then resampled; a refused resample leaves the
    // whole picture for the caller's own attempt, as toImage alone would.
    if (!toImage(picture, image)) return false;
    image.Resample(width, height, 1);
    return true;
}

int FrameConverter::toDib(const Picture& picture, std::vector<uint8_t>& out) {
    out.clear();
    CxImage image;
    if (!toImage(picture, image)) return 0;
    const std::span<const uint8_t> dib = image.GetDib();
    if (dib.size() > static_cast<size_t>(INT_MAX)) return 0;
    out.assign(dib.begin(), dib.end());
    // A bare DIB says nothing of the resolution, which belongs to the picture object.
    const BITMAPINFOHEADER header = imaging::dibHeader(static_cast<int32_t>(image.GetWidth()),
                                                       static_cast<int32_t>(image.GetHeight()), 24);
    std::memcpy(out.data(), &header, sizeof header);
    return static_cast<int>(out.size());
}

}  // namespace video
