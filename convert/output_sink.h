// SPDX-License-Identifier: GPL-2.0-or-later
// The render's one road to its output: what a frame is on its way there, and the sink that
// every output type's row in the table of types (conversion_settings.cpp) names, as each input
// format's row in imaging/codecs/formats.h names its reader.
//
// A sink is opened with the settings and the render's stop token, hands out one converter per
// worker for the part of a frame's coding that runs beside other frames (colour conversion,
// compression, a sequence picture's file), takes the prepared frames in list order, and ends
// either by Finish (the output complete) or by its type's cancel rule: a movie keeps the frames
// so far as a playable file, an animation keeps nothing, a folder keeps the pictures so far.
//
// The sinks themselves live in convert/outputs/, over the writers' public interfaces; nothing
// in the rest of this folder includes them: the table reaches them through the factories
// declared here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "convert/avi_writer.h"
#include "convert/conversion_settings.h"
#include "imaging/ximage.h"
#include "list/picture_list.h"
#include "platform/status.h"

// How long a frame is shown, in seconds, as an exact fraction (num / den, den > 0).
struct FrameDuration {
    int64_t num = 1;
    int64_t den = 15;
    bool operator==(const FrameDuration& other) const { return num * other.den == other.num * den; }
};
// One frame at `rate`: 1 / rate, as exactly as the rate is held (the AVI writer's fraction).
FrameDuration DurationOfOneFrame(AviRate rate);

// What the render needs of one entry, copied out of the list when the render begins so that
// the workers never walk the list itself.
struct FrameJob {
    EntryKind kind = EntryKind::Still;
    std::string path;
    int32_t frame = 0;
    int32_t numFrames = 0;
    FrameDuration duration;  // how long the entry is shown
};

// What a sink's converter made of a frame on a worker, for the sink's Add. Each sink knows
// the kind its own converters make.
struct FramePayload {
    virtual ~FramePayload() = default;
};

struct PreparedFrame {
    CxImage image{0};  // at the output size
    FrameDuration duration;
    bool unreadable = false;  // the picture could not be read: a black frame stands in
    tessaline::Status read;   // why, as its reader said (ok when it was read)
    // The sink converter's work; null when no converter ran (the sink takes the picture).
    std::unique_ptr<FramePayload> payload;
};

// Everything a sink is opened with.
struct SinkSettings {
    OutputType type = OutputType::Avi;
    std::string path;
    int width = 0;
    int height = 0;
    double frameRate = 15.0;  // as the render received it (single precision, widened)
    int quality = -1;
    int keyInterval = -1;
    std::string codec;  // MP4 and WebM: one of OutputTypeCodecs(type); empty: the default
    Chroma chroma = Chroma::k420;  // MP4, WebM, AVIF: 4:2:0 or 4:4:4 (auto is decided before)
    GifColors gifColors = GifColors::Standard;
    int gifLossy = 0;           // the GIF's LZW loss, 0 to 200 (0: none)
    int64_t bitRate = 0;        // MP4 and WebM: bits per second aimed at (0: the quality)
    int workers = 1;            // the render's worker count, for the encoders that use threads
    bool sourceTiming = false;  // the frames last their sources' times, not one frame each
    // --background as given (ConversionSettings::background); empty: the type's own rule.
    std::optional<imaging::Rgba> background;
    const AviCompressorChooser* chooser = nullptr;  // AVI: asked for the compression
    std::stop_token stop;                           // the render's stop
};

// The headline of a refused AVI set-up.
inline constexpr const char* kAviSetupMessage =
    "Close the output file's player\n And please select a compression method.";

// A refused Open: the failure with its code and reason, under the headline a user reads.
struct SinkOpenResult {
    tessaline::Status status;
    std::string headline;
    bool ok() const { return status.ok(); }
};

// The work on a frame that belongs on the workers; one per worker, used on its thread only.
class SinkConverter {
  public:
    virtual ~SinkConverter() = default;
    // Brings list entry `index` (its picture at the output size, 24-bit or less) to what the
    // sink's Add takes, setting frame.payload. Entries whose sink keeps state from frame to
    // frame (the best-colours GIF) wait here for their turn; a stopped sink lets them go.
    virtual void Convert(int index, PreparedFrame& frame) = 0;
};

class OutputSink {
  public:
    virtual ~OutputSink() = default;

    // Sets up the output: the encoder and its file, or the folder the pictures go to. Whatever
    // can refuse the settings does so here, before the first frame.
    virtual SinkOpenResult Open(const SinkSettings& settings) = 0;
    // A converter for one worker (or for the render's own thread), once open.
    virtual std::unique_ptr<SinkConverter> MakeConverter() = 0;
    // Lets converters waiting for a turn go: no more frames will be taken.
    virtual void StopConverting() {}
    // Takes list entry `index`, prepared, in list order. A failure says why; the frame is lost
    // and, when Accepting() turned false, the output cannot take any more.
    virtual tessaline::Status Add(int index, PreparedFrame& frame) = 0;
    // False once the output can take no more frames (a broken movie, a missing frame file).
    virtual bool Accepting() const = 0;
    // The frames lost so far while the output went on (an unsaved picture).
    virtual int LostFrames() const { return 0; }
    // Completes the output from the frames taken; the message is the whole text to show.
    virtual tessaline::Status Finish() = 0;
    // Ends early by the type's cancel rule (a movie not broken is completed and kept).
    virtual void Cancel() = 0;
    // Ends early keeping nothing: an earlier file at the output path stays as it was (a
    // folder's pictures so far stay).
    virtual void Discard() = 0;

    // The folder holding an animation's frame files while it renders; empty otherwise.
    virtual const std::string& FrameFolder() const;
};

using SinkFactory = std::unique_ptr<OutputSink> (*)();

// The sink of a type, as its row in the table names it.
std::unique_ptr<OutputSink> MakeOutputSink(OutputType type);

// The sinks the table names (convert/outputs/).
std::unique_ptr<OutputSink> MakeAviSink();            // AVI, over CAviWriter
std::unique_ptr<OutputSink> MakeMediaSink();          // MP4, WebM, APNG, over MediaWriter
std::unique_ptr<OutputSink> MakeWebPSink();           // animated WebP
std::unique_ptr<OutputSink> MakeAvifSink();           // animated AVIF, over MediaWriter
std::unique_ptr<OutputSink> MakeFrameFileSink();      // GIF and SWF: frame files, then assembly
std::unique_ptr<OutputSink> MakePictureFolderSink();  // the picture sequences

// Where picture `index` of a sequence in `folder` is written: folder + "/render%03d" +
// the type's extension.
std::string SequencePicturePath(const std::string& folder, OutputType type, int index);
