// SPDX-License-Identifier: GPL-2.0-or-later
// The render driver: turns the picture list into the chosen output one entry at a time.
//
// A front end drives it as a step machine: SetSettings, Begin (set up the output), Step once
// per entry (the desktop's render dialog from a timer, the command line in a loop), then
// Finish (complete the output) or Abort (end early). Nothing here shows a window or opens
// the output: the front end decides, and OpenWithDesktop does the opening.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "convert/avi_writer.h"
#include "convert/conversion_settings.h"
#include "convert/frame_pipeline.h"
#include "convert/output_sink.h"
#include "imaging/ximage.h"
#include "platform/status.h"

class CPictureList;

// What a step of the render tells its front end. Each carries the Status of what failed, with
// its code (a cancel is kCancelled) and the reason as the failing layer told it.
struct RenderBeginResult {
    tessaline::Status status;  // why, as the failing layer told it ("avi: cannot create ...")
    std::string message;       // the text to show the user; kAviSetupMessage for the AVI set-up

    bool ok() const { return status.ok(); }
    // The reason beside the headline; empty when the headline says all there is.
    std::string detail() const { return status.message() == message ? "" : status.message(); }
};

struct RenderStepResult {
    bool rendered = false;    // false: nothing was left to render (or the render was stopped)
    int entry = -1;           // index of the entry just rendered
    int progress = 0;         // position on a 0..100 bar, sent before the frame was written
    bool unreadable = false;  // the picture could not be read and became a black frame
    bool saveFailed = false;  // the frame file or sequence picture could not be written
    // The render cannot go on (the AVI writer refused the frame, the disk is full, a GIF or
    // SWF frame file could not be written); only Finish is left, which reports why.
    bool stopped = false;
    std::string path;  // the entry's file
    // Why it was unreadable or could not be saved / appended; ok when neither happened.
    tessaline::Status status;
    const CxImage* frame = nullptr;  // the rendered frame, valid until the next Step

    const std::string& reason() const { return status.message(); }
};

struct RenderFinishResult {
    tessaline::Status status;  // the message is the whole text a front end shows

    bool ok() const { return status.ok(); }
    const std::string& message() const { return status.message(); }
};

class RenderEngine final {
  public:
    RenderEngine();
    RenderEngine(const RenderEngine&) = delete;
    RenderEngine& operator=(const RenderEngine&) = delete;
    // Ends a render that was not finished as Abort does; as Discard does when the engine is
    // dropped by an exception leaving the caller (the run failed).
    ~RenderEngine();

    // The settings as the options dialog hands them over: the list is borrowed and must
    // outlive the render; the rate arrives in single precision and is kept widened.
    void SetSettings(const std::string& outputPath, int width, int height, CPictureList& list,
                     float frameRate, OutputType type);

    // The quality (0..100) and key-frame interval of the types that have them (-1: the type's
    // default). Takes effect at the next Begin.
    void SetEncoding(int quality, int keyInterval) {
        m_nQuality = quality;
        m_nKeyInterval = keyInterval;
    }
    // MP4's and WebM's video codec, one of OutputTypeCodecs (empty: the type's default).
    // Takes effect at the next Begin.
    void SetCodec(std::string codec) { m_codec = std::move(codec); }
    // MP4's, WebM's and AVIF's chroma sampling; Auto looks at the first frames at Begin, after
    // which GetChroma says what it chose (4:2:0 or 4:4:4).
    void SetChroma(Chroma chroma) { m_chroma = m_chosenChroma = chroma; }
    Chroma GetChroma() const { return m_chosenChroma; }

    // Sets up the output through the type's sink (convert/output_sink.h): the AVI writer
    // (asking `chooser` for the compression), the output folder of a sequence, or a private
    // folder for the GIF and SWF frame files. May be called again after a failure (the desktop
    // dialog's retry).
    RenderBeginResult Begin(const AviCompressorChooser& chooser);
    // Takes checked settings whole (the frame rate from its text, the encoding, the colours,
    // the resize and the timing); the next Begin uses them. Both front ends come this way.
    void Configure(const ConversionSettings& settings, CPictureList& list);
    // Configure, then Begin.
    RenderBeginResult Begin(const ConversionSettings& settings, CPictureList& list,
                            const AviCompressorChooser& chooser);

    // How many threads prepare frames ahead of the writer: 1 prepares each frame inside Step,
    // 0 (the default) takes DefaultRenderWorkerCount(). The AVI encoder gets as many threads
    // where its output does not depend on them. Takes effect at the next Begin. The output is
    // the same whatever the number.
    void SetWorkerCount(int workers) { m_nWorkers = std::max(0, workers); }
    // The GIF's colours (standard by default); takes effect at the next Begin.
    void SetGifColors(GifColors colors) { m_gifColors = colors; }
    GifColors GetGifColors() const { return m_gifColors; }
    // The GIF's LZW loss, 0 to 200 (0: none).
    void SetGifLossy(int lossy) { m_gifLossy = lossy; }
    int GetGifLossy() const { return m_gifLossy; }
    // MP4's and WebM's bits per second in place of the quality (0: the quality).
    void SetBitRate(int64_t bitRate) { m_bitRate = bitRate; }
    // How each picture is brought to the frame size (unless set: stretched with the type's
    // own resize, OutputTypeDefaultScale); takes effect at the next Begin.
    void SetShape(const imaging::FrameShape& shape) { m_shape = shape; }
    imaging::FrameShape GetShape() const;
    // The background as given (ConversionSettings::background), for the sink; takes effect at
    // the next Begin. The bars themselves come with the shape (FrameShapeOf).
    void SetBackground(const std::optional<imaging::Rgba>& background) {
        m_background = background;
    }
    int GetWorkerCount() const;

    // Asks the render to stop, from any thread (the desktop's Cancel, a signal's watcher). The
    // workers and the readers give up at their next frame and Step renders nothing more
    // (IsComplete turns true); the front end then ends the render by the type's cancel rule
    // (Abort) or keeping nothing (Discard). Asked before or during Finish, the assembly gives up
    // and no one-file output is put in place: Finish gives kCancelled. Nothing of the stop
    // outlives the engine.
    void RequestStop();
    // A front end's stop that asks this render to stop as RequestStop does.
    void SetStopToken(std::stop_token stop);
    bool StopRequested() const { return m_stop.stop_requested(); }

    // Renders frame GetNextEntry() and writes it. With more than one worker the frame was
    // prepared ahead of time; it is still written here, in list order.
    RenderStepResult Step();
    // True when every entry is rendered or the render was stopped: time to Finish (or, after
    // RequestStop, to Abort or Discard).
    bool IsComplete() const;

    // Completes the output: closes the AVI file, or assembles the GIF or SWF from the frames
    // rendered so far and removes the frame files. A sequence needs nothing.
    RenderFinishResult Finish();
    // Ends the render early: a movie (AVI, MP4, WebM) keeps and closes the frames written so
    // far and then replaces the target, an animation (GIF, SWF, WebP, APNG) leaves nothing,
    // sequence pictures stay. Nothing is assembled.
    void Abort();
    // Ends the render early keeping nothing of it: a movie's temporary file and the frame files
    // are removed, and an earlier file at the output path stays as it was. Sequence pictures
    // written so far stay.
    void Discard();

    // The frames to render: once begun, those Begin laid out (with the sources' timing an
    // AVI or SWF shows the entry on screen at each frame of its rate, so entries may repeat
    // or drop); before, the list's entries.
    int GetEntryCount() const;
    int GetNextEntry() const { return m_nNextEntry; }
    int GetUnreadableCount() const { return m_nUnreadable; }
    int GetFailedSaveCount() const { return m_nFailedSaves; }
    bool IsStopped() const { return m_bStopped; }
    const std::string& GetOutputPath() const { return m_szOutputPath; }
    double GetFrameRate() const { return m_dFrameRate; }
    OutputType GetType() const { return m_nType; }
    // The folder holding the GIF or SWF frame files while a render runs; empty otherwise.
    const std::string& GetFrameFolder() const;
    // Where picture i of a sequence is written: output path + "/render%03d" + extension.
    std::string GetSequencePicturePath(int index) const;
    const CxImage& GetLastFrame() const { return m_lastFrame; }

  private:
    void StopWorkers();
    // Ends the sink early: by its type's cancel rule, or keeping nothing.
    void EndSink(bool keepNothing);
    void WriteFrame(PreparedFrame& frame, int index, RenderStepResult& result);

    std::string m_szOutputPath;
    CPictureList* m_pPictureList = nullptr;
    double m_dFrameRate = 15.0;
    bool m_bSourceTiming = false;    // entries last their own durations
    codecs::FrameTime m_sourceRate;  // their clock's rate; unknown: SourceTimingRate's
    OutputType m_nType = OutputType::Avi;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nNextEntry = 0;
    int m_nQuality = -1;
    int m_nKeyInterval = -1;
    // The chroma the sink is opened with: the one set, or for Auto what the first frames say.
    Chroma chooseChroma() const;
    std::string m_codec;
    Chroma m_chroma = Chroma::k420;
    Chroma m_chosenChroma = Chroma::k420;
    int m_nWorkers = 0;
    GifColors m_gifColors = GifColors::Standard;
    int m_gifLossy = 0;
    int64_t m_bitRate = 0;
    std::optional<imaging::FrameShape> m_shape;
    std::optional<imaging::Rgba> m_background;
    std::unique_ptr<OutputSink> m_pSink;          // the output, as its type's row names it
    std::unique_ptr<SinkConverter> m_pConverter;  // the sink's converter for Step's own frames
    std::vector<FrameJob> m_jobs;                 // the entries as they were when the render began
    std::unique_ptr<FramePipeline> m_pPipeline;   // the workers preparing frames ahead
    CxImage m_lastFrame;
    int m_nUnreadable = 0;
    int m_nFailedSaves = 0;
    bool m_bBegun = false;
    bool m_bStopped = false;
    bool m_bFinished = false;
    tessaline::Status m_stopStatus;  // why the render stopped early
    int m_nUncaughtAtStart = 0;      // exceptions in flight when the engine was made
    // The stop: m_stop for the frames, m_finishStop handed to the sink, requested only once
    // Finish has begun (or when Finish begins after a stop), so that a stop asked during the
    // frames never keeps a cancelled movie from being completed by Abort.
    std::stop_source m_stop;
    std::stop_source m_finishStop;
    std::atomic<bool> m_bStopAsked{false};  // the two flags tell RequestStop and Finish apart
    std::atomic<bool> m_bFinishing{false};
    // Last: gone before anything its callback touches.
    std::optional<std::stop_callback<std::function<void()>>> m_outerStop;
};

// Progress position of entry i of n: i * 100 / n, or i * 90 / n for Gif and Swf, whose last
// tenth is the assembly.
int RenderProgress(OutputType type, int index, int count);

// The rate the output runs at with the sources' timing: the first video's (its frames'
// shortest time, so a variable-rate clip keeps every frame on its grid), within 0.01 to 60;
// without a video, 15 for a constant-rate output and the finest, 60, for the others.
codecs::FrameTime SourceTimingRate(const CPictureList& list, bool constantRate);

// Opens a file or folder with the desktop's default program through xdg-open, the path
// passed as one argument and no shell in between. Does not wait for the program.
// kUnsupported without a path, kIo when xdg-open cannot be run.
tessaline::Status OpenWithDesktop(const std::string& path);
