// SPDX-License-Identifier: GPL-2.0-or-later
// Playing the list before it is written: the frames from a chosen entry on, round and round,
// decoded ahead on worker threads and handed to one consumer (a window) that never waits.
//
// Each frame is read and brought to its size as the render reads it (PrepareFrame), with the
// timing a render with the same settings gives the entries: one frame of the rate, or with the
// sources' timing each entry's own duration. A frame is as large as the output (with its fit
// and resize) or as the picture itself, and never larger than the box it is shown in, so the
// consumer only ever handles what it shows.
//
// Workers take the frames in order and keep at most a few decoded frames waiting; video frames
// are fetched one at a time in play order, as the decoders read best. The consumer polls with
// TryNext; `onReady` tells it, on a worker's thread, that a frame came in. No frame is ever
// decoded on the consumer's thread: without a worker thread nothing plays (StartStatus says
// why).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "convert/conversion_settings.h"
#include "convert/output_sink.h"
#include "imaging/frame_shape.h"
#include "imaging/ximage.h"
#include "platform/ordered_pipeline.h"
#include "platform/status.h"

class CPictureList;

// What the player needs of one entry, copied out of the list so that the workers never walk it.
struct PreviewEntry {
    FrameJob job;  // its file, frame and how long it is shown
    // The entry's own size (for a video frame, its video's); 0 when it did not decode.
    int32_t width = 0;
    int32_t height = 0;
};

// The entries of `list` with the timing a render under `settings` gives them (its rate, or its
// sources' timing); a rate that is not above 0 counts as 15 frames a second.
std::vector<PreviewEntry> PreviewEntriesOf(const CPictureList& list,
                                           const ConversionSettings& settings);

// One frame played.
struct PlayedFrame {
    uint64_t sequence = 0;  // 0 for the first frame played, counting on round the loop
    int entry = 0;          // its place in the list
    CxImage image{0};       // 24-bit, at its size (a black frame where the entry did not read)
    FrameDuration duration;
    FrameDuration position;  // when it starts, counted from the list's first entry
    bool unreadable = false;
};

// How one entry becomes a picture of width x height brought there by `shape` (any worker; the
// same decoding the render does). The player calls DecodePreviewFrame unless told otherwise.
using PreviewDecode = std::function<void(const PreviewEntry& entry, int width, int height,
                                         const imaging::FrameShape& shape, PlayedFrame& out)>;
void DecodePreviewFrame(const PreviewEntry& entry, int width, int height,
                        const imaging::FrameShape& shape, PlayedFrame& out);

struct PreviewOptions {
    int first = 0;  // the entry played first
    // At the output's size, fit and resize (width x height, `shape`); otherwise each picture at
    // its own size, resized smoothly.
    bool asOutput = false;
    int width = 0;
    int height = 0;
    imaging::FrameShape shape;
    // The area the frames are shown in (pixels): a larger frame is made smaller to fit inside
    // it, keeping its shape; 0 leaves the frames as large as they are.
    int boxWidth = 0;
    int boxHeight = 0;
    int workers = 0;   // 0: one per CPU, at most kMaxPreviewWorkers
    size_t ahead = 0;  // decoded frames in flight at most; 0: two per worker, at least 4
    std::function<void()> onReady;  // on a worker's thread, once a frame is ready
    PreviewDecode decode;           // null: DecodePreviewFrame
};

inline constexpr int kMaxPreviewWorkers = 4;

// The size a w x h picture is shown at inside a box: the same size when it fits (or the box
// is 0), else the largest of its shape that fits, at least 1 x 1.
void FitInBox(long w, long h, long boxWidth, long boxHeight, long& width, long& height);

// Whole seconds and tenths, rounded down: "0:03.2", "12:00.0", "1:02:03.4".
std::string PlayTimeText(FrameDuration time);

class PreviewPlayer {
  public:
    // Starts the workers at once. An empty list plays nothing.
    PreviewPlayer(std::vector<PreviewEntry> entries, PreviewOptions options);
    PreviewPlayer(const PreviewPlayer&) = delete;
    PreviewPlayer& operator=(const PreviewPlayer&) = delete;
    // Stops and joins the workers.
    ~PreviewPlayer();

    // The next frame in play order once it is decoded; false, at once, while it is not (or
    // after Stop, or when no worker runs).
    bool TryNext(PlayedFrame& out);
    // Lets each worker finish the frame in hand and joins them. Idempotent.
    void Stop();

    // The whole list's length: its entries' durations together.
    FrameDuration Length() const { return m_length; }
    int EntryCount() const { return static_cast<int>(m_entries.size()); }
    int WorkerCount() const { return m_pipeline ? m_pipeline->WorkerCount() : 0; }
    size_t Window() const { return m_pipeline ? m_pipeline->Window() : 0; }
    // Why no worker runs (or fewer than asked); ok otherwise.
    const tessaline::Status& StartStatus() const { return m_startStatus; }

  private:
    void Produce(size_t sequence, PlayedFrame& out);
    size_t EntryAt(size_t sequence) const;

    const std::vector<PreviewEntry> m_entries;
    const PreviewOptions m_options;
    std::vector<FrameDuration> m_positions;  // each entry's start in the list
    FrameDuration m_length{0, 1};
    // Video frames are fetched in play order: the sequence number whose turn it is, and for
    // each place in the list how far it is to the next video entry (round the loop).
    std::vector<size_t> m_toNextVideo;
    std::mutex m_turnMutex;
    std::condition_variable m_turnChanged;
    size_t m_videoTurn = 0;
    bool m_stopping = false;
    tessaline::Status m_startStatus;
    std::unique_ptr<tessaline::OrderedPipeline<PlayedFrame>> m_pipeline;
    uint64_t m_taken = 0;
};
