// SPDX-License-Identifier: GPL-2.0-or-later
// Frame preparation for the render: everything an entry needs before it is written (read or
// fetch, decode, resample to the output size, bring to the output depth, encode the frame
// file), done either on the calling thread or ahead of time on a small pool of workers.
//
// The pool takes entries in list order and keeps at most a few frames in flight; the owner of
// the output takes them back strictly in list order. Video frames are fetched one at a time,
// in list order, whichever worker holds them: the decoders behind the application's video
// cache read best in order (the cache itself keeps each decoder to one caller at a time).
// Metafiles are played one at a time too (the metafile libraries keep global state).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "convert/output_sink.h"
#include "imaging/frame_shape.h"
#include "platform/ordered_pipeline.h"

// A frame in flight holds its 24-bit picture and, mostly, the sink converter's copy of it.
constexpr size_t kFrameBytesPerPixel = 4;
// 512 MiB: a 4096 x 4096 render keeps 8 frames in flight, a 1920 x 1080 one 64.
constexpr size_t kRenderBytesInFlight = size_t{512} << 20;
// 32 MiB for MP4 and WebM, whose encoders take the frames far slower than the workers make
// them: 1920 x 1080 keeps 3 frames in flight, 4096 x 4096 two.
constexpr size_t kMovieBytesInFlight = size_t{32} << 20;

struct FrameParameters {
    int width = 0;
    int height = 0;
    // The open output: each worker borrows one of its converters per frame.
    OutputSink* sink = nullptr;
    // What the frames prepared ahead may hold together, about: at most max(2, this / frame)
    // frames are in flight (kFrameBytesPerPixel each pixel), whatever the workers.
    size_t bytesInFlight = kRenderBytesInFlight;
    // How each picture is brought to the frame size (resize filter, fit, bars).
    imaging::FrameShape shape;
    // The render's stop: the workers give up at their next frame, and those waiting for a turn
    // are let go.
    std::stop_token stop;
};

// Prepares list entry `index` on the calling thread with `converter` (the sink's; null leaves
// the picture as it is). The same function the workers run, so that a render gives the same
// bytes with any number of workers. Entries must be prepared in list order.
// `shape` brings each picture to the frame size (the default: stretched, nearest pixel).
void PrepareFrame(const FrameJob& job, int index, int width, int height, SinkConverter* converter,
                  PreparedFrame& out, const imaging::FrameShape& shape = {});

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
    // Frames that may be in progress or waiting at once (0: prepared inside Take).
    size_t GetWindow() const { return m_pipeline->Window(); }
    // Why fewer workers run than were asked for; ok when all started.
    const tessaline::Status& GetStartStatus() const { return m_pipeline->StartStatus(); }

  private:
    void Prepare(size_t index, PreparedFrame& out);
    void CancelTurns();
    std::unique_ptr<SinkConverter> Borrow();
    void Return(std::unique_ptr<SinkConverter> converter);

    const std::vector<FrameJob> m_jobs;
    const FrameParameters m_parameters;
    std::vector<int> m_videoOrdinal;  // per entry: its place among the video entries, or -1
    tessaline::SerialTurns m_videoTurns;
    std::mutex m_convertersMutex;
    // The sink's converters not in use; a worker borrows one per frame, so there are never
    // more than the workers.
    std::vector<std::unique_ptr<SinkConverter>> m_converters;
    std::unique_ptr<tessaline::OrderedPipeline<PreparedFrame>> m_pipeline;
    // Lets the turns go when the render's stop is asked; gone before the rest.
    std::optional<std::stop_callback<std::function<void()>>> m_onStop;
};
