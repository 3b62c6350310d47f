// SPDX-License-Identifier: GPL-2.0-or-later
// CAviWriter: one AVI file with one video stream, written through libavformat/libavcodec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <type_traits>
#include <vector>

#include "imaging/ximage.h"
#include "platform/ffmpeg_ptr.h"
#include "platform/status.h"

// A stream rate as a fraction: frames per second = num / den (15 -> 15/1, 29.97 -> 2997/100).
struct AviRate {
    int num = 15;
    int den = 1;
};
// The exact rational for a frame rate typed by the user (held in single precision).
AviRate AviRateFromFrameRate(double frameRate);

// One compression the writer can offer.
struct AviCodecChoice {
    std::string name;         // "uncompressed", "mjpeg", "ffv1", "huffyuv", "mpeg4", "h264", ...
    std::string description;  // for a chooser dialog or --list-codecs
    int defaultQuality = -1;  // the quality used when none is given; -1: no quality setting
    int defaultKeyInterval = -1;  // likewise for the key-frame interval; -1: every frame is key
};
// The compressions this build of libavcodec can write, "uncompressed" first.
std::vector<AviCodecChoice> AvailableAviCodecs();

// A compression as the user chose it. Settings the codec does not have are ignored; -1
// leaves the codec's default (AviCodecChoice::defaultQuality / defaultKeyInterval).
struct AviCompression {
    std::string name;
    int quality = -1;      // 0 (smallest file) .. 100 (best picture)
    int keyInterval = -1;  // at most N frames from one key frame to the next (1: all key)
};

// Asks the user for a compression (a dialog, or the command line's --codec). Returns false
// when the user cancels; otherwise the choice names one of AvailableAviCodecs(). A chooser
// that only picks a name (bool(std::string&)) is taken as well and leaves the defaults.
class AviCompressorChooser {
  public:
    AviCompressorChooser() = default;
    AviCompressorChooser(std::nullptr_t) {}
    template <class F>
    requires std::is_invocable_r_v<bool, F&, AviCompression&> AviCompressorChooser(F f)
        : m_choose(std::move(f)) {}
    template <class F>
    requires(!std::is_invocable_r_v<bool, F&, AviCompression&> &&
             std::is_invocable_r_v<bool, F&, std::string&>) AviCompressorChooser(F f)
        : m_choose([f = std::move(f)](AviCompression& choice) mutable { return f(choice.name); }) {}

    explicit operator bool() const { return static_cast<bool>(m_choose); }
    bool operator()(AviCompression& choice) const { return m_choose(choice); }

  private:
    std::function<bool(AviCompression&)> m_choose;
};

// Brings frames to the picture the encoder takes, the costly part of adding a frame, so that
// a render can do it on the threads that prepare its frames while the encoder works
// (CAviWriter::MakeFrameConverter, AddConvertedFrame). One per thread.
class AviFrameConverter final {
  public:
    AviFrameConverter(const AviFrameConverter&) = delete;
    AviFrameConverter& operator=(const AviFrameConverter&) = delete;
    ~AviFrameConverter();

    // A 24-bit picture of the movie's size as the encoder's picture, converted exactly as
    // AddFrame converts it; null when the picture is not one of those, or the conversion
    // cannot be set up (memory ran out).
    av::FramePtr Convert(const CxImage& image);

    struct Conversion;

  private:
    friend class CAviWriter;
    explicit AviFrameConverter(std::unique_ptr<Conversion> conversion);
    std::unique_ptr<Conversion> m_conversion;
};

class CAviWriter final {
  public:
    CAviWriter(std::string outputPath, int expectedWidth = -1, int expectedHeight = -1);
    CAviWriter(const CAviWriter&) = delete;
    CAviWriter& operator=(const CAviWriter&) = delete;
    // Completes the file (headers and index) and puts it in place, also after a cancelled
    // render; after a failed write, or with no frame added, nothing replaces the target.
    ~CAviWriter();

    // Creates the file and the stream, asks `choose` for the compression. 1 on success, 0 on
    // failure (file cannot be created, unknown codec, chooser cancelled); the writer is then
    // not ready. The frames go to a temporary file beside the output path; an existing file
    // there is untouched until the movie is complete.
    int Open(const AviCompressorChooser& choose, const BITMAPINFOHEADER& format, AviRate rate);
    // Open with the reason: kIo when the file cannot be created or written, kCancelled when the
    // chooser declines, kUnsupported for a stream format, rate or compression that cannot be
    // written, kOutOfMemory. The message is also GetLastError's.
    tessaline::Status OpenOutput(const AviCompressorChooser& choose, const BITMAPINFOHEADER& format,
                                 AviRate rate);
    // Appends a packed 24-bit DIB (header, biClrUsed palette entries, biSizeImage bytes of
    // bottom-up rows). A frame of another size than the first is refused; the writer stays
    // ready. A failed write makes it not ready.
    bool AddFrame(const void* dib, size_t size);
    // AddFrame with the reason: kUnsupported or kDamaged for a refused frame (the writer stays
    // ready), kIo for a failed write, kOutOfMemory. The message is also GetLastError's.
    tessaline::Status AppendFrame(const void* dib, size_t size);
    // A converter for another thread, once the writer is open; null before.
    std::unique_ptr<AviFrameConverter> MakeFrameConverter() const;
    // Appends a picture one of this writer's converters made: the same frame AddFrame would
    // have appended for the picture. Another picture is refused; the writer stays ready.
    bool AddConvertedFrame(av::FramePtr picture);
    tessaline::Status AppendConvertedFrame(av::FramePtr picture);
    bool IsReady() const;
    // Completes the movie with the frames written so far and renames it over the output path.
    // False (with the reason) when a write failed or completing it failed: the target is then
    // left as it was. The writer is not ready afterwards.
    bool Finish();
    // Finish with the reason (kIo; kCancelled when a stop was requested before the rename).
    tessaline::Status FinishOutput();
    // Drops the movie: the temporary file is removed, the output path is left as it was.
    void Discard();
    int GetFrameCount() const;
    const std::string& GetLastError() const;
    // How many threads the encoder may use, set before Open (default 1). Only encoders whose
    // threads leave every byte as one thread writes them take more than one: Motion JPEG and
    // HuffYUV encode whole frames side by side. FFV1 keeps its one slice (more would change
    // the stream), MPEG-4 Part 2 would cut its pictures into one slice per thread and x264
    // decides differently with more threads, so those stay on one and a render gives the same
    // file at every core count.
    void SetEncoderThreads(int threads);
    // The stop of the render, set before Open: once requested, completing the file does not
    // put it in place (FinishOutput gives kCancelled).
    void SetStop(std::stop_token stop);

  private:
    struct State;
    std::unique_ptr<State> m_state;
};
