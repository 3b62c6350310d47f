// SPDX-License-Identifier: GPL-2.0-or-later
// The writers of the web's movie and animation files: MP4 (H.264) and WebM (VP9) through
// libavformat/libavcodec, animated WebP as our own chunks around libwebp's picture encoder,
// APNG as our own chunks around zlib (each frame its own stream, compressed by the converter).
//
// Each takes the render's 24-bit frames in list order and writes one file whole or not at
// all: the bytes go to a temporary file beside the target (WholeFileWriter), which replaces
// the target only when Finish completes it. Everything that can be refused (an encoder missing
// from the installed libraries, a size the encoder will not take, a file that cannot be
// created) is refused by Open, before the first frame.
#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "convert/avi_writer.h"
#include "convert/conversion_settings.h"
#include "convert/output_sink.h"  // FrameDuration
#include "imaging/ximage.h"
#include "platform/ffmpeg_ptr.h"
#include "platform/status.h"

struct MediaSettings {
    OutputType type = OutputType::Mp4;
    std::string path;
    int width = 0;
    int height = 0;
    AviRate rate;                  // frames per second as the exact fraction the AVI writer makes
    int quality = -1;              // 0..100; -1: the type's default
    int keyInterval = -1;          // movies: a key frame at least every N frames; -1: 250
    std::string codec;             // MP4 and WebM: "av1", or the type's own (empty, "h264", "vp9")
    int64_t bitRate = 0;           // MP4 and WebM: bits per second aimed at in place of the quality
    Chroma chroma = Chroma::k420;  // MP4, WebM, AVIF: 4:2:0 or 4:4:4
    std::stop_token stop;  // once requested, Finish does not put the file in place (kCancelled)
};

// One frame brought to what the writer's encoder takes: the encoder's picture (MP4, WebM, APNG)
// or the frame's compressed picture (WebP). Empty when nothing was converted.
struct ConvertedMediaFrame {
    av::FramePtr picture;
    std::vector<uint8_t> data;
    tessaline::Status failure;  // why a picture that fits could not be converted, when known
    bool alpha = false;         // the frame holds transparency (WebP, APNG)
    bool empty() const { return !picture && data.empty(); }
};

// Does the costly part of adding a frame (the colour conversion; for WebP the whole picture's
// compression) on the thread that calls it, so that a render can do it on the threads that
// prepare its frames while the writer only hands ready frames on. One per thread.
class MediaFrameConverter {
  public:
    virtual ~MediaFrameConverter() = default;
    // A 24-bit picture of the output size, converted exactly as AddFrame converts it. False
    // (and `out` empty) when it is not one or the conversion failed; AddFrame then says why.
    virtual bool Convert(const CxImage& image, ConvertedMediaFrame& out) = 0;
};

class MediaWriter {
  public:
    virtual ~MediaWriter() = default;

    // A writer for one of the types whose OutputTypeWriter is Media or WebP; null otherwise.
    static std::unique_ptr<MediaWriter> Create(OutputType type);

    // Sets up the encoder and creates the temporary file. kUnsupported: the encoder is not in
    // the installed libraries or refuses the size or rate; kIo: the file cannot be created;
    // kOutOfMemory.
    virtual tessaline::Status Open(const MediaSettings& settings) = 0;
    // Appends a 24-bit picture of the output size that shows for `duration`. A failure (the
    // encoder or the disk refused it) leaves the file not whole: Finish will not keep it and
    // says the same.
    //
    // Each frame starts where the one before ended, its start counted exactly; the file holds
    // the starts rounded to the nearest unit it counts in (halves up), the rounding never
    // added up: milliseconds in a WebP, ticks of the rate (MediaSettings::rate) in MP4 and
    // WebM, and WebM's container rounds those to milliseconds again; a movie's frame too short
    // to reach the next tick still gets one. An APNG holds each frame's length exactly where it
    // fits its 16-bit fraction, else the nearest that does. With every duration one frame of
    // the rate (as the overloads without one give), the file is that of a constant rate.
    tessaline::Status AddFrame(const CxImage& image, FrameDuration duration) {
        return outcome(addFrame(image, duration));
    }
    tessaline::Status AddFrame(const CxImage& image) {
        return AddFrame(image, DurationOfOneFrame(m_settings.rate));
    }
    // A converter for another thread, once the writer is open; null before.
    virtual std::unique_ptr<MediaFrameConverter> MakeFrameConverter() const = 0;
    // Whether converting frames ahead on other threads is worth the memory the converted
    // frames in flight take: not where the conversion is a mere reordering of bytes.
    virtual bool ConvertsAhead() const { return true; }
    // Appends a frame one of this writer's converters made: the same frame AddFrame would
    // have appended for the picture. An empty frame is refused as AddFrame refuses a picture.
    tessaline::Status AddConvertedFrame(ConvertedMediaFrame frame, FrameDuration duration) {
        return outcome(addTimedFrame(std::move(frame), duration));
    }
    tessaline::Status AddConvertedFrame(ConvertedMediaFrame frame) {
        return AddConvertedFrame(std::move(frame), DurationOfOneFrame(m_settings.rate));
    }
    // Completes the file with the frames added so far and renames it over the target. A
    // failure (a write failed, completing failed, kCancelled when a stop refused the rename)
    // leaves the target as it was.
    tessaline::Status Finish() { return outcome(finish()); }
    // Drops the file: the temporary file is removed, the target stays as it was.
    virtual void Discard() = 0;

    int GetFrameCount() const { return m_frames; }

  protected:
    // A time from the start of the file, in seconds: exactly num / den, den positive.
    struct ExactTime {
        int64_t num = 0;
        int64_t den = 1;
    };
    // `t` counted in units of which there are unitsNum / unitsDen per second, rounded to the
    // nearest, halves up.
    static int64_t RoundedUnits(ExactTime t, int64_t unitsNum, int64_t unitsDen);

    // The steps behind AddConvertedFrame and Finish: false after fail() said why. The frame
    // shows from `start` to `end`.
    virtual bool addConvertedFrame(ConvertedMediaFrame frame, ExactTime start, ExactTime end) = 0;
    virtual bool finish() = 0;

    // Keeps why the file cannot be made; false, for the step to return.
    bool fail(tessaline::ErrorCode code, std::string reason) {
        m_status = tessaline::Status(code, std::move(reason));
        return false;
    }
    bool failed() const { return !m_status.ok(); }
    // Why a 24-bit picture of the output size could not be converted.
    virtual tessaline::Status conversionFailure() const {
        return tessaline::Status(tessaline::ErrorCode::kOutOfMemory, "out of memory");
    }

    MediaSettings m_settings;
    ExactTime m_start;  // where the next frame starts; Open sets it back to 0
    // AddFrame's converter, on the writer's thread: set while the file is open.
    std::unique_ptr<MediaFrameConverter> m_converter;
    int m_frames = 0;
    tessaline::Status m_status;  // the first failure; Ok while the file can still be made

  private:
    bool addFrame(const CxImage& image, FrameDuration duration);
    bool addTimedFrame(ConvertedMediaFrame frame, FrameDuration duration);
    tessaline::Status outcome(bool done) const {
        if (done) return tessaline::Status::Ok();
        return failed() ? m_status : tessaline::Status(tessaline::ErrorCode::kIo, "failed");
    }
};

// x264's and VP9's quantiser for a quality of 0..100: CRF 51..0 (65 -> 18) and CRF 63..0
// (62 -> 24).
int H264CrfFromQuality(int quality);
int Vp9CrfFromQuality(int quality);
// AV1's (SVT-AV1's and libaom's) quantiser: CRF 63..0 as VP9's (62 -> 24).
int Av1CrfFromQuality(int quality);

// When frame `index` of an animation at `rate` starts, in milliseconds, rounded to the
// nearest: a frame lasts the difference to the next one's start, so the rounding is carried
// and the whole length is right for any number of frames.
int64_t AnimationFrameStartMs(int64_t index, AviRate rate);

// The kinds of writer behind MediaWriter::Create: MP4 and WebM through libav, our own WebP
// and APNG, and animated AVIF through libavif.
std::unique_ptr<MediaWriter> MakeLibavMediaWriter();
std::unique_ptr<MediaWriter> MakeWebPAnimationWriter();
std::unique_ptr<MediaWriter> MakeApngWriter();
std::unique_ptr<MediaWriter> MakeAvifWriter();
