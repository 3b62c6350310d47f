// SPDX-License-Identifier: GPL-2.0-or-later
// The FFmpeg decoder behind one cached video: the first video stream of a file, its frame
// count, and any frame by its position in presentation order as a 24-bit bottom-up DIB.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/codecs/frame_sequence.h"
#include "imaging/orientation.h"
#include "platform/ffmpeg_ptr.h"
#include "platform/status.h"
#include "platform/work_control.h"

class CxImage;

namespace video {

// How much work the frame requests have caused so far; lets a caller see that reading the
// frames in order costs one pass over the stream.
struct DecoderStats {
    int64_t packetsSent = 0;    // video packets handed to the decoder
    int64_t framesDecoded = 0;  // pictures received from the decoder
    int seeks = 0;              // jumps to a key frame by timestamp
    int rewinds = 0;            // returns to the first frame of the stream
    int reopens = 0;            // rewinds that had to open the file again
};

// How a decoded picture's timestamp is turned into its frame number.
enum class FrameNumbering {
    Timestamps,  // every packet carried a timestamp: frame i is the i-th smallest of them
    Rate,        // counting from the first frame, checked against timestamp and frame rate
    Output,      // frame n is the decoder's n-th picture; a key frame's number is its place
                 // in decoding order (the timestamps cannot tell the order)
};

// A decoded picture, held by reference, and how it is shown. Converting it touches nothing of
// the decoder's, so a render converts one frame on its own thread while the decoder goes on
// to the next.
struct Picture {
    av::FramePtr frame;
    int32_t width = 0;    // the stream's size as decoded: a picture whose size changed
    int32_t height = 0;   // mid-stream is scaled back to it
    int orientation = 1;  // how it is turned to be shown (tag values 1..8)
};

// Turns decoded pictures into 24-bit pictures as shown. It keeps its conversion set up from
// one picture to the next: one converter per thread.
class FrameConverter {
  public:
    FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;
    ~FrameConverter();

    // The picture as shown, 24 bits per pixel. False, with `image` emptied, on failure.
    bool toImage(const Picture& picture, CxImage& image);
    // The same as a packed 24-bit bottom-up DIB. Returns the size of `out`, or 0 with `out`
    // emptied.
    int toDib(const Picture& picture, std::vector<uint8_t>& out);
    // The picture toImage makes, resampled with CxImage::Resample(width, height, 1), byte for
    // byte. Where the colour conversion of a row depends on that row alone (8-bit 4:2:0 and
    // 4:2:2 at an even height), only the row pairs the resample reads are converted, so the
    // frame is never held whole in RGB. False, with `image` emptied, on failure.
    bool toImageResampled(const Picture& picture, long width, long height, CxImage& image);
    // Whether the last toImageResampled converted only the rows it needed.
    bool lastRowByRow() const { return m_rowByRow; }

  private:
    // One swscale conversion to RGB24 and its own aligned, padded output picture: the fast
    // converters store whole blocks of pixels and may run past the last pixel of a row.
    struct Conversion {
        av::SwsPtr sws;  // sws_getCachedContext may replace it with a new one
        // The source picture and colour description the context was last set up for.
        struct Setup {
            int width = 0, height = 0, format = -1, matrix = -1, fullRange = -1;
            bool operator==(const Setup&) const = default;
        };
        Setup setup;
        const SwsContext* context = nullptr;  // the context that setup was made on
        av::FramePtr rgb;
        // Set up for `rows` source rows of the frame's width into `outWidth` x `outRows`.
        SwsContext* prepare(const AVFrame* frame, int rows, int outWidth, int outRows);
    };

    const AVFrame* toRgb(const Picture& picture);
    bool resampleRows(const Picture& picture, long width, long height, CxImage& image);

    Conversion m_whole;  // the whole frame at once
    Conversion m_pair;   // two rows at a time
    std::vector<uint8_t> m_row;
    bool m_rowByRow = false;
};

}  // namespace video

class VideoDecoder {
  public:
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;
    ~VideoDecoder();

    // Opens `path`, takes its first video stream (cover pictures are not streams) and counts
    // its frames, putting the decoder in `out`. Fails with kNotThisFormat when the file holds
    // no video stream, kIo when it is no regular file, kDamaged when no container or no frame
    // can be read, kUnsupported when no decoder takes the stream, kTooLarge for a frame size
    // over the budget, kOutOfMemory.
    // `scanLimit` caps the packet scan at that many frames (0: the normal cap), so that the
    // count and numbering used for files too long to scan can be reached with short ones.
    // `control` (may be null) is looked at throughout the opening: a stop request ends it
    // within a few hundred packets with kCancelled and no decoder, and the frames counted so
    // far are reported as the scan goes.
    static tessaline::Status open(const std::string& path, std::unique_ptr<VideoDecoder>& out,
                                  int64_t scanLimit = 0,
                                  const tessaline::WorkControl* control = nullptr);

    // The frame size as shown: a stream turned by a quarter is shown on its side.
    int32_t width() const { return sidesSwapped() ? m_height : m_width; }
    int32_t height() const { return sidesSwapped() ? m_width : m_height; }
    int orientation() const { return m_orientation; }
    double frameRate() const { return m_frameRate; }
    int32_t frameCount() const { return m_frameCount; }
    video::FrameNumbering numbering() const { return m_numbering; }
    const video::DecoderStats& stats() const { return m_stats; }

    // How long frame `index` is shown: the time to the next frame's timestamp (the last
    // frame: its packet's duration), or one frame at the stream's rate where the frames are
    // not numbered by their timestamps. Unknown outside the frames or without a rate.
    codecs::FrameTime frameDuration(int32_t index) const;

    // Frame `index` as a packed 24-bit bottom-up DIB at width() x height(). Returns the size
    // of `out`, or 0 with `out` emptied.
    int frameDib(int index, std::vector<uint8_t>& out);
    // The same as a picture; false, with `image` emptied, on failure.
    bool frameImage(int index, CxImage& image);
    // Frame `index` as decoded, for a converter of the caller's. False, with `out` emptied,
    // when it cannot be had.
    bool picture(int index, video::Picture& out);

  private:
    struct HeldFrame {
        av::FramePtr frame;
        int32_t index = -1;
        bool valid() const { return index >= 0; }
    };
    struct KeyFrame {
        int64_t dts;
        int64_t pts;
        int32_t index;         // its frame number
        int32_t ordinal = -1;  // its place among the packets in decoding order
    };
    enum class Step { Found, Late, Ended, Broken };
    enum class Seek { Positioned, TryEarlier, Impossible };

    VideoDecoder(std::string path, int64_t scanLimit);
    bool sidesSwapped() const { return m_orientation >= 5 && m_orientation <= 8; }

    static int interruptCallback(void* opaque);
    void arm(std::chrono::seconds limit);
    bool expired() const;
    bool stopAsked() const { return m_control && m_control->StopRequested(); }

    bool openInput();
    tessaline::Status openStream();
    void scanPackets();
    void countWithoutScan(int64_t scanned);
    void checkByDecoding();
    void trimPresentation(int64_t firstShown);
    void numberByOutputOrder();
    void keepHeadFrame(const AVFrame* frame);

    int readVideoPacket();
    bool rewind();
    Seek seekBefore(int32_t target, int attempt);
    bool seekWouldHelp(int32_t target) const;
    void startPass(bool fromStart);
    Step decodeTo(int32_t target, const AVFrame*& found);
    int32_t frameNumber(const AVFrame* frame);
    int32_t lookupTimestamp(int64_t ts) const;
    int64_t rateIndex(int64_t ts) const;
    bool rateUsable() const;
    bool hold(const AVFrame* frame, video::Picture& out) const;

    std::string m_path;
    int64_t m_scanLimit;                                // the most packets the opening scan reads
    const tessaline::WorkControl* m_control = nullptr;  // the caller's, during open only
    av::InputFormatPtr m_format;
    av::CodecContextPtr m_codec;
    av::PacketPtr m_packet;
    av::FramePtr m_scratch;
    int m_stream = -1;
    AVRational m_timeBase{0, 1};

    int32_t m_width = 0;  // as decoded
    int32_t m_height = 0;
    int m_orientation = 1;  // how the decoded picture is turned to be shown (tag values 1..8)
    double m_frameRate = 0;
    AVRational m_rate{0, 1};  // the stream's frame rate, as a fraction
    int32_t m_frameCount = 0;

    // What the packet scan learned.
    video::FrameNumbering m_numbering = video::FrameNumbering::Rate;
    std::vector<int64_t> m_presentation;  // sorted timestamps, one per frame (Timestamps)
    std::vector<int64_t> m_times;         // every packet's timestamp as scanned, sorted
    std::vector<KeyFrame> m_keys;         // in decoding order (Timestamps, Output)
    std::vector<KeyFrame> m_keyPackets;   // every key packet of the scan, index unset
    bool m_damaged = false;  // the scan met packets marked corrupt, or ended on an error
    // Some containers index their key frames by decoding time, others by presentation
    // time; whichever landed a seek exactly is tried first next time.
    bool m_seekByDts = false;
    int64_t m_lastShownPts = INT64_MIN;  // the packet shown last, and how long it lasts
    int64_t m_lastShownDuration = 0;
    bool m_haveFirstPacket = false;
    int64_t m_firstDts = 0;
    int m_firstSize = 0;

    // Rate numbering: the first frame's timestamp, and whether the timestamps held up.
    bool m_anchorKnown = false;
    int64_t m_anchor = 0;
    bool m_rateBroken = false;

    // The decoding pass under way. startPass begins a new one from this state as a whole.
    struct Pass {
        bool positioned = false;     // false: the next request starts from the first frame
        bool fromStart = false;      // the pass began at the first frame of the stream
        bool trusted = false;        // false after a seek until a key frame comes out
        int32_t count = 0;           // pictures numbered in this pass
        int32_t keys = 0;            // key pictures among them
        int32_t skipped = 0;         // pictures before the first key picture after a seek
        int32_t seekBase = 0;        // the frame number of the key frame a seek went to
        int32_t maxIndex = -1;       // the highest frame number seen in this pass
        bool inputEnded = false;     // the demuxer is done and the decoder is being drained
        bool drained = false;        // the decoder has given its last picture
        bool pendingPacket = false;  // m_packet holds a packet not yet sent to the decoder
    };
    Pass m_pass;
    // The opening check's decoding pass: every picture's timestamp in the order the decoder
    // gave them, and the first of them kept, so that reading in order starts without
    // decoding them again.
    std::vector<int64_t>* m_outputLog = nullptr;
    std::vector<av::FramePtr> m_head;
    HeldFrame m_current;              // the latest picture numbered
    HeldFrame m_previous;             // the one before it
    int32_t m_lastFrame = INT32_MAX;  // frames after this never came out of the decoder
    bool m_broken = false;            // the file could not be opened again

    std::chrono::steady_clock::time_point m_deadline{};
    video::DecoderStats m_stats;
};
