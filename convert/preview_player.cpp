// SPDX-License-Identifier: GPL-2.0-or-later
#include "convert/preview_player.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

#include "convert/avi_writer.h"
#include "convert/frame_pipeline.h"
#include "list/picture_list.h"
#include "list/timeline.h"
#include "platform/worker_threads.h"

namespace {

FrameDuration sum(FrameDuration a, FrameDuration b) {
    const codecs::FrameTime total = timeline::Add({a.num, a.den}, {b.num, b.den});
    return {total.num, total.den};
}

// The size a frame of the list is made at before it is shown.
void frameSize(const PreviewEntry& entry, const PreviewOptions& options, long& width,
               long& height) {
    long w = options.asOutput ? options.width : entry.width;
    long h = options.asOutput ? options.height : entry.height;
    if (w <= 0 || h <= 0) {
        // A picture that did not decode shows as a black frame of the box, or of a thumbnail.
        w = options.boxWidth > 0 ? options.boxWidth : 160;
        h = options.boxHeight > 0 ? options.boxHeight : 120;
    }
    FitInBox(w, h, options.boxWidth, options.boxHeight, width, height);
}

}  // namespace

std::vector<PreviewEntry> PreviewEntriesOf(const CPictureList& list,
                                           const ConversionSettings& settings) {
    // The render's rule (RenderEngine::Begin): one frame of the rate as the render receives it,
    // or the entry's own duration where it has one.
    FrameDuration oneFrame =
        DurationOfOneFrame(AviRateFromFrameRate(RenderFrameRate(settings.frameRateText)));
    if (oneFrame.num <= 0 || oneFrame.den <= 0) oneFrame = {1, 15};
    std::vector<PreviewEntry> entries;
    entries.reserve(static_cast<size_t>(list.GetEntryCount()));
    for (int i = 0; i < list.GetEntryCount(); ++i) {
        const PictureEntry* entry = list.GetEntry(i);
        if (!entry) break;
        const codecs::FrameTime own = entry->duration;
        const FrameDuration duration = settings.sourceTiming && own.known() && own.num > 0
                                           ? FrameDuration{own.num, own.den}
                                           : oneFrame;
        PreviewEntry played;
        played.job = {entry->nKind, entry->szPath, entry->nFrame, entry->nNumFrames, duration};
        played.width = entry->nWidth;
        played.height = entry->nHeight;
        entries.push_back(std::move(played));
    }
    return entries;
}

void DecodePreviewFrame(const PreviewEntry& entry, int width, int height,
                        const imaging::FrameShape& shape, PlayedFrame& out) {
    PreparedFrame prepared;
    PrepareFrame(entry.job, 0, width, height, nullptr, prepared, shape);
    out.image = std::move(prepared.image);
    out.unreadable = prepared.unreadable;
}

void FitInBox(long w, long h, long boxWidth, long boxHeight, long& width, long& height) {
    width = std::max(1L, w);
    height = std::max(1L, h);
    if (boxWidth <= 0 || boxHeight <= 0 || (width <= boxWidth && height <= boxHeight)) return;
    // The tighter of the two sides decides; the other keeps the shape, rounded.
    if (static_cast<double>(boxWidth) * height <= static_cast<double>(boxHeight) * width) {
        height =
            std::max(1L, static_cast<long>((static_cast<double>(height) * boxWidth) / width + 0.5));
        width = boxWidth;
    } else {
        width = std::max(
            1L, static_cast<long>((static_cast<double>(width) * boxHeight) / height + 0.5));
        height = boxHeight;
    }
    width = std::min(width, boxWidth);
    height = std::min(height, boxHeight);
}

std::string PlayTimeText(FrameDuration time) {
    int64_t tenths = 0;
    if (time.den > 0 && time.num > 0) {
        tenths = static_cast<int64_t>((static_cast<__int128>(time.num) * 10) / time.den);
    }
    const int64_t seconds = tenths / 10;
    char text[48];
    if (seconds >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%lld",
                      static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60),
                      static_cast<long long>(seconds % 60), static_cast<long long>(tenths % 10));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld.%lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60), static_cast<long long>(tenths % 10));
    }
    return text;
}

PreviewPlayer::PreviewPlayer(std::vector<PreviewEntry> entries, PreviewOptions options)
    : m_entries(std::move(entries)), m_options(std::move(options)) {
    const size_t n = m_entries.size();
    if (n == 0) return;
    m_positions.reserve(n);
    for (const PreviewEntry& entry : m_entries) {
        m_positions.push_back(m_length);
        m_length = sum(m_length, entry.job.duration);
    }
    // For each place, how many places on round the loop the next video entry stands.
    m_toNextVideo.assign(n, 0);
    size_t next = std::numeric_limits<size_t>::max();  // the next video place after i, unrolled
    for (size_t k = 2 * n; k-- > 0;) {
        if (k < n) m_toNextVideo[k] = next == std::numeric_limits<size_t>::max() ? 0 : next - k;
        if (m_entries[k % n].job.kind == EntryKind::VideoFrame) next = k;
    }
    const size_t first =
        static_cast<size_t>(std::clamp(m_options.first, 0, static_cast<int>(n) - 1));
    m_videoTurn = m_entries[first].job.kind == EntryKind::VideoFrame ? 0 : m_toNextVideo[first];

    const int cpus = tessaline::AvailableCpuCount();
    const int workers =
        std::clamp(m_options.workers > 0 ? m_options.workers : cpus, 1, kMaxPreviewWorkers);
    tessaline::OrderedPipelineOptions pipeline;
    pipeline.workers = workers;
    pipeline.window = m_options.ahead > 0 ? m_options.ahead
                                          : std::max<size_t>(4, 2 * static_cast<size_t>(workers));
    // Never on the consumer's thread, even with one worker or none.
    pipeline.inlineForOne = false;
    pipeline.inlineWhenNoThread = false;
    if (m_options.onReady) {
        pipeline.onReady = [ready = m_options.onReady](size_t) { ready(); };
    }
    // The loop has no end: the sequence numbers run on until the player stops.
    m_pipeline = std::make_unique<tessaline::OrderedPipeline<PlayedFrame>>(
        std::numeric_limits<size_t>::max(),
        [this](size_t sequence, PlayedFrame& out) { Produce(sequence, out); }, pipeline);
    m_startStatus = m_pipeline->StartStatus();
}

PreviewPlayer::~PreviewPlayer() {
    Stop();
}

size_t PreviewPlayer::EntryAt(size_t sequence) const {
    const size_t n = m_entries.size();
    const size_t first =
        static_cast<size_t>(std::clamp(m_options.first, 0, static_cast<int>(n) - 1));
    return (first + sequence % n) % n;
}

void PreviewPlayer::Produce(size_t sequence, PlayedFrame& out) {
    const size_t index = EntryAt(sequence);
    const PreviewEntry& entry = m_entries[index];
    long width = 0;
    long height = 0;
    frameSize(entry, m_options, width, height);
    imaging::FrameShape shape = m_options.shape;
    if (!m_options.asOutput) {
        shape = imaging::FrameShape{};
        shape.filter = imaging::ScaleFilter::Smooth;
    }
    const PreviewDecode& decode = m_options.decode ? m_options.decode : DecodePreviewFrame;
    if (entry.job.kind == EntryKind::VideoFrame) {
        // In its turn: the sequences are handed out in order, so the worker holding the
        // earliest video frame not yet fetched never waits for anything.
        std::unique_lock<std::mutex> lock(m_turnMutex);
        m_turnChanged.wait(lock, [&] { return m_stopping || m_videoTurn == sequence; });
        if (m_stopping) return;
        lock.unlock();
        struct EndTurn {
            PreviewPlayer& player;
            size_t next;
            ~EndTurn() {
                {
                    std::lock_guard<std::mutex> guard(player.m_turnMutex);
                    player.m_videoTurn = next;
                }
                player.m_turnChanged.notify_all();
            }
        } endTurn{*this, sequence + m_toNextVideo[index]};
        decode(entry, static_cast<int>(width), static_cast<int>(height), shape, out);
    } else {
        decode(entry, static_cast<int>(width), static_cast<int>(height), shape, out);
    }
    out.sequence = sequence;
    out.entry = static_cast<int>(index);
    out.duration = entry.job.duration;
    out.position = m_positions[index];
}

bool PreviewPlayer::TryNext(PlayedFrame& out) {
    if (!m_pipeline || m_pipeline->WorkerCount() == 0) return false;
    std::optional<tessaline::Status> taken;
    try {
        taken = m_pipeline->TryTake(m_taken, out);
    } catch (...) {
        // The frame could not be made (no memory for it): it is left out, the next one plays.
        ++m_taken;
        return false;
    }
    if (!taken || !taken->ok()) return false;
    ++m_taken;
    return true;
}

void PreviewPlayer::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_turnMutex);
        m_stopping = true;
    }
    m_turnChanged.notify_all();
    if (m_pipeline) m_pipeline->Stop();
}
