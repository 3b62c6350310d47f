// SPDX-License-Identifier: GPL-2.0-or-later
// The one libavcodec/libavformat core under the movie and animation writers (the AVI writer and
// the MP4/WebM/APNG writer): bringing the render's 24-bit pictures to the encoder's picture,
// opening an encoder and a muxer on a whole-or-nothing file, handing the frames through,
// completing the file, and saying in one way why any of it failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "platform/ffmpeg_ptr.h"
#include "platform/status.h"

namespace tessaline {
class WholeFileWriter;
}

namespace libav {

// libav's words for an error code ("Cannot allocate memory").
std::string ErrorText(int code);

// Why a libav call failed, as a Status: memory running out is kOutOfMemory and a thread the
// system would not start is said to be one, whatever `otherwise` is; `what` says what failed
// ("cannot open the libx264 encoder") and libav's own words follow it.
tessaline::Status Failure(int code, tessaline::ErrorCode otherwise, const std::string& what);

// Refuses (kUnsupported) a file that cannot seek back, a pipe or a terminal, for a `kind` of
// file ("an MP4") that fills in `what` ("its index") when it is complete; Ok for any other.
tessaline::Status RefuseUnseekable(int fd, const std::string& kind, const std::string& what);

// Whether the system starts one more thread now (a small process limit may refuse it).
bool ThreadsCanStart();

// How the picture's levels are brought to the encoder's: libswscale's default (studio-range
// BT.601 for YUV), JPEG's full-range BT.601, or studio-range BT.709 as the web's movies are.
enum class Levels { Default, FullRangeBt601, StudioBt709 };

struct PictureFormat {
    int width = 0;  // the picture's size
    int height = 0;
    // The encoder's size, at least the picture's: rows and columns past the picture repeat its
    // last row and column.
    int codedWidth = 0;
    int codedHeight = 0;
    AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;
    Levels levels = Levels::Default;
    // Raw BGR that keeps the rows as stored, bottom row first (the AVI's uncompressed frames);
    // no conversion, no padding.
    bool rowsAsStored = false;
};

// Pictures of one format and size whose buffers are used again once the encoder has let go of
// them: a fresh buffer for every frame costs the system's clearing of new pages, at the sizes
// of a movie's frames a good part of the render's time. Shared by the converters of one file,
// from any thread.
class FramePool {
  public:
    FramePool(AVPixelFormat format, int width, int height);
    ~FramePool();
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;
    // A writable picture; null when memory ran out.
    av::FramePtr Get();

  private:
    AVPixelFormat m_format;
    int m_width;
    int m_height;
    int m_planes = 0;
    int m_linesize[4] = {};
    AVBufferPool* m_pools[4] = {};
};

// Brings bottom-up 24-bit BGR rows (a DIB's, a CxImage's) to the encoder's picture. Set up on
// first use, on the thread that converts: setting up costs as much as converting a few
// frames. One per thread.
class PictureConverter {
  public:
    // The new pictures come from `pool` (of the coded size and format) where one is given.
    explicit PictureConverter(const PictureFormat& format,
                              std::shared_ptr<FramePool> pool = nullptr)
        : m_format(format), m_pool(std::move(pool)) {}

    const PictureFormat& format() const { return m_format; }
    // The scaler and its source rows: kOutOfMemory, or kUnsupported when libswscale has no
    // conversion to the encoder's picture.
    tessaline::Status SetUp();
    // Fills `frame` (writable, of the coded size and format) from the picture's rows, the
    // bottom one at `rows`, each `stride` bytes after the one below. False when the set-up
    // failed (SetUp says why).
    bool Convert(const uint8_t* rows, size_t stride, AVFrame* frame);
    // The same into a new frame; null when memory ran out or the set-up failed.
    av::FramePtr Convert(const uint8_t* rows, size_t stride);

  private:
    const PictureFormat m_format;
    const std::shared_ptr<FramePool> m_pool;
    // A strip of the rows top first, each followed by copies of its last pixel up to the coded
    // width and one more: at an odd width the scaler's 4:2:0 chroma reads a pixel past the
    // row, and its SIMD code further; this frame's padding gives both something of the
    // picture's own.
    av::FramePtr m_source;
    av::SwsPtr m_scaler;
    bool m_setUp = false;
};

using Options = std::vector<std::pair<std::string, std::string>>;

// What an encoder and its muxer are opened with.
struct EncoderSettings {
    const AVCodec* codec = nullptr;
    std::string name;  // the encoder as messages name it ("libx264")
    int width = 0;     // the coded picture's
    int height = 0;
    AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;
    AVRational timeBase{1, 1};  // the encoder's tick: one frame of the rate
    AVRational frameRate{1, 1};
    // The encoder's own threads. Where they fail to start (a small process limit) the encoder
    // opens again on one.
    int threads = 1;
    bool frameThreads = false;  // whole frames side by side, never slices
    // Every other setting of the encoder's context, made before it opens (again on a retry).
    std::function<void(AVCodecContext&)> configure;
    Options codecOptions;  // the encoder's private options
    Options muxOptions;    // the muxer's, for its header
    // The size the container states, where it differs from the coded one; 0: the coded one.
    int streamWidth = 0;
    int streamHeight = 0;
    uint32_t codecTag = 0;  // the stream's FourCC; 0: the muxer's choice
    // Each packet carries the duration of its frame (the frames' durations as given to Add);
    // otherwise the muxer decides from the rate.
    bool packetDurations = false;
};

class Encoder {
  public:
    Encoder();
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // Creates the temporary file beside `path` and the `muxer`'s context over it (`bitExact`:
    // no version strings or random identifiers). kIo when the file cannot be created. A file
    // whose muxer goes back to fill in what it learns at the end names it in `seeksBack`
    // ("its index"): a pipe or a device that cannot seek is then refused (kUnsupported) before
    // anything is written to it, as RefuseUnseekable says for a `kind` of file ("an MP4").
    tessaline::Status Create(const std::string& path, const char* muxer, bool bitExact,
                             const std::string& kind = {}, const std::string& seeksBack = {});
    // The stop of the work that writes the file, set before Create: once it is requested, Close
    // does not put the file in place (kCancelled).
    void SetStop(std::stop_token stop) { m_stop = std::move(stop); }
    // Opens the encoder, adds the stream and writes the header: the file is then open.
    tessaline::Status Start(const EncoderSettings& settings);
    bool IsOpen() const { return m_headerWritten; }
    bool IsCreated() const { return m_file != nullptr; }
    const AVCodecContext* context() const { return m_encoder.get(); }

    // Encodes `picture` starting at `pts` and lasting `duration` ticks of the time base, and
    // hands what the encoder has ready to the muxer. kUnsupported when the encoder refuses it,
    // kOutOfMemory, kIo when the file refuses the bytes (the file is then not whole).
    tessaline::Status Add(AVFrame* picture, int64_t pts, int64_t duration);
    // Sets an option of the muxer that it reads when it completes the file.
    void SetMuxerOption(const char* name, AVRational value);
    // Flushes the encoder, writes the trailer and lets go of everything. With `commit` and a
    // whole file, the file replaces the target; otherwise the temporary file is removed. A
    // failed flush leaves the file whole unless `flushFailureSpoils`; a failed write never
    // does. The failure that kept the file from being committed, or Ok; `committed` says
    // whether it was.
    tessaline::Status Close(bool commit, bool flushFailureSpoils, bool* committed = nullptr);
    // Whether the file has refused bytes: what is there is not a whole file.
    bool WriteFailed() const { return m_writeFailed; }

  private:
    tessaline::Status send(AVFrame* picture);
    tessaline::Status drain();
    tessaline::Status writeFailure(int code);
    // Why the encoder failed: memory, a thread it could not start, else `refusal` (or `what`),
    // with libav's words and what the encoder said.
    tessaline::Status encoderFailure(int code, int savedErrno, const std::string& what,
                                     const std::string& refusal);

    class LogWatch;

    std::string m_path;
    std::string m_name;
    int m_threads = 1;  // the encoder's, as opened
    std::unique_ptr<LogWatch> m_log;
    std::unique_ptr<tessaline::WholeFileWriter> m_file;
    std::stop_token m_stop;
    av::OutputFormatPtr m_output;
    AVStream* m_stream = nullptr;  // owned by m_output
    av::CodecContextPtr m_encoder;
    av::PacketPtr m_packet;
    bool m_packetDurations = false;
    std::map<int64_t, int64_t> m_durations;  // of the frames sent, by start, until written
    bool m_headerWritten = false;
    bool m_writeFailed = false;
};

}  // namespace libav
