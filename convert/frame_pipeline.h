// SPDX-License-Identifier: GPL-2.0-or-later
// Frame preparation for the render: everything an entry needs before it is written (read or
// fetch, decode, resample to the output size, bring to the output depth, encode the frame
// file), done either on the calling thread or ahead of time on a small pool of workers.
//
// The pool takes entries in list order and keeps at most a few frames in flight; the owner of
// the output takes them back strictly in list order. Video frames are fetched one at a time,
// in list order, whichever worker holds them: the decoders behind the application's video
// cache are sequential and the cache itself is not guarded. Metafiles are played one at a
// time too (the metafile libraries keep global state).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "convert/avi_writer.h"
#include "convert/conversion_settings.h"
#include "convert/gif_best.h"
#include "convert/media_writer.h"
#include "imaging/ximage.h"
#include "list/picture_list.h"
#include "platform/atomic_file.h"
#include "platform/ffmpeg_ptr.h"
#include "platform/ordered_pipeline.h"

// What the render needs of one entry, copied out of the list when the render begins so that
// the workers never walk the list itself.
struct FrameJob {
    EntryKind kind = EntryKind::Still;
    std::string path;
    int32_t frame = 0;
    int32_t numFrames = 0;
    // A sequence picture's file, written and flushed to disk while the frame is prepared;
    // only the rename that puts it in place is left to the writer. Empty for the other types.
    std::string target;
};

struct FrameParameters {
    int width = 0;
    int height = 0;
    OutputType type = OutputType::Avi;
    // The open movie, for the workers' converters: each brings its frames to the encoder's
    // picture itself. Without it the frames go to the writer as DIBs.
    const CAviWriter* avi = nullptr;
    // The open MP4, WebM, APNG or WebP writer, for the same: its converters bring each frame
    // to the encoder's picture (for WebP: compress it) on the workers.
    const MediaWriter* media = nullptr;
    // Best colours: a GIF frame stays 24-bit and gets its own palette.
    GifColors gifColors = GifColors::Standard;
    // Best colours, when set: the frames so far, against which each frame's file is made here
    // (in list order where it must be), so that the writer only writes it.
    SteadyGifFrames* steadyGif = nullptr;
};

struct PreparedFrame {
    CxImage image{0};
    bool unreadable = false;
    std::string reason;          // why it was unreadable
    std::vector<uint8_t> bytes;  // the 24-bit DIB (AVI) or the encoded frame file
    av::FramePtr picture;        // AVI: the encoder's picture, when a worker converted it
    ConvertedMediaFrame media;   // the web's types: the same, when a worker converted it
    bool encodeFailed = false;   // the frame file could not be encoded
    std::string encodeError;     // why
    // The sequence picture in its temporary file (flushed when it replaces an earlier file),
    // waiting to be put in place; its destruction removes the temporary file. Null when the
    // write failed (or no target).
    std::unique_ptr<tessaline::WholeFileWriter> file;
    bool writeFailed = false;
    std::string writeError;  // why, naming the target
    int writeErrno = 0;
    GifFramePalette gifPalette;  // best-colours GIF: the frame's own palette
};

// Prepares one entry on the calling thread. The same function the workers run, so that a
// render gives the same bytes with any number of workers. An AVI frame is left as a DIB.
// Entries of a best-colours GIF must be prepared in list order.
void PrepareFrame(const FrameJob& job, const FrameParameters& parameters, PreparedFrame& out);

// Number of workers a render uses when the front end does not say: ResolveWorkerCount()'s
// default (TESSALINE_THREADS when set to a positive number, else AvailableCpuCount()).
int DefaultRenderWorkerCount();

// The render's frames prepared ahead on an OrderedPipeline. Video frames are fetched one at a
// time in list order (SerialTurns) and converted afterwards, while the next worker fetches.
class FramePipeline {
  public:
    // Starts up to `workers` threads (at least 1) over `jobs`. A thread the system refuses
    // leaves fewer workers; with none the frames are prepared inside Take.
    FramePipeline(std::vector<FrameJob> jobs, FrameParameters parameters, int workers);
    FramePipeline(const FramePipeline&) = delete;
    FramePipeline& operator=(const FramePipeline&) = delete;
    // Stops and joins the workers.
    ~FramePipeline();

    // Hands over entry `index`, waiting for it if need be. Entries must be taken in order,
    // starting at 0; false when `index` is out of turn or out of range, or the workers were
    // stopped. Whatever the preparation threw (running out of memory) is thrown here, on the
    // caller's thread, as it would have been without workers.
    bool Take(int index, PreparedFrame& out);
    // Stops the workers after the frame each is preparing and joins them. Idempotent.
    void Stop();

    int GetWorkerCount() const { return m_pipeline->WorkerCount(); }
    // Why fewer workers run than were asked for; ok when all started.
    const tessaline::Status& GetStartStatus() const { return m_pipeline->StartStatus(); }

  private:
    void Prepare(size_t index, PreparedFrame& out);
    template <class Converter, class Make>
    std::unique_ptr<Converter> Borrow(std::vector<std::unique_ptr<Converter>>& pool, Make make);
    template <class Converter>
    void Return(std::vector<std::unique_ptr<Converter>>& pool,
                std::unique_ptr<Converter> converter);

    const std::vector<FrameJob> m_jobs;
    const FrameParameters m_parameters;
    std::vector<int> m_videoOrdinal;  // per entry: its place among the video entries, or -1
    tessaline::SerialTurns m_videoTurns;
    // Best colours: each frame's plan, then its showing, in list order.
    tessaline::SerialTurns m_gifPlanTurns;
    tessaline::SerialTurns m_gifShowTurns;
    std::mutex m_convertersMutex;
    // AVI: converters not in use; a worker borrows one per frame, so there are never more
    // than the workers.
    std::vector<std::unique_ptr<AviFrameConverter>> m_converters;
    std::vector<std::unique_ptr<MediaFrameConverter>> m_mediaConverters;  // the same, web types
    std::unique_ptr<tessaline::OrderedPipeline<PreparedFrame>> m_pipeline;
};
