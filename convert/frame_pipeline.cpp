// SPDX-License-Identifier: GPL-2.0-or-later
#include "convert/frame_pipeline.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "imaging/codecs/load_resampled.h"
#include "video/video_decoder.h"
#include "video/video_source.h"

namespace {

// libwmf's gd device and the EMF renderers keep process-wide state: one metafile at a time.
std::mutex g_metafileMutex;

// Takes the entry's decoded video frame from the application's video cache, in the entry's
// turn. The frame is converted afterwards, by convertVideoFrame.
void fetchVideoFrame(const FrameJob& job, video::Picture& picture) {
    CVideoFrameSource source;
    source.Open(job.path.c_str());
    source.GetFramePicture(job.frame, picture);
}

// Converts a fetched video frame with this thread's converter, already at the output size:
// only the rows the resample reads are converted where that gives the same picture.
void convertVideoFrame(const FrameJob& job, int width, int height, const imaging::FrameShape& shape,
                       const video::Picture& picture, CxImage& image, tessaline::Status& read) {
    thread_local video::FrameConverter converter;
    // A smooth or fitted frame is made from the whole picture, afterwards.
    const bool converted =
        picture.frame && (shape.plain() ? converter.toImageResampled(picture, width, height, image)
                                        : converter.toImage(picture, image));
    if (!converted) {
        read = tessaline::Status(tessaline::ErrorCode::kDamaged,
                                 "cannot read frame " + std::to_string(job.frame));
    }
}

// Reads a still entry's picture, already at the output size where its reader can make it so
// while decoding (a large photo is then never held whole).
void readStill(const FrameJob& job, int width, int height, const imaging::FrameShape& shape,
               CxImage& image, tessaline::Status& read) {
    if (job.numFrames > 1) image.SetFrame(job.frame);
    // Load opens the file itself: the name alone picks the reader.
    const int format = ImageFormatFromName(job.path.c_str());
    // An unknown extension is detected from the contents and may turn out to be a metafile.
    const bool metafile = format == static_cast<int>(ImageFormat::Wmf) ||
                          format <= static_cast<int>(ImageFormat::Unknown);
    if (metafile) {
        std::lock_guard<std::mutex> lock(g_metafileMutex);
        image.Load(job.path, format);
    } else {
        imaging::LoadShaped(image, job.path, format, width, height, shape);
    }
    // The reader's own failure, with its code: a missing file, a damaged one, memory.
    if (!image.IsValid()) {
        read = image.GetLastStatus().ok()
                   ? tessaline::Status(tessaline::ErrorCode::kDamaged, "cannot read the picture")
                   : image.GetLastStatus();
    }
}

// Fills the picture with a black 24-bit frame of the output size. Used when neither the
// decode nor the resample produced a frame of the right size, so every output still gets
// exactly one frame per entry.
void makeBlackFrame(CxImage& image, int width, int height) {
    image.Destroy();
    if (image.Create(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 24) == nullptr) {
        return;
    }
    for (int y = 0; y < height; ++y) std::memset(image.GetBits(y), 0, image.GetEffWidth());
}

// Everything after the read: the output size (a black frame where there is no picture of it),
// then the sink converter's part.
void finishFrame(int index, int width, int height, const imaging::FrameShape& shape,
                 SinkConverter* converter, PreparedFrame& out) {
    CxImage& image = out.image;
    if (!image.IsValid()) out.unreadable = true;

    imaging::ShapePicture(image, width, height, shape);
    if (!image.IsValid() || image.GetWidth() != width || image.GetHeight() != height) {
        makeBlackFrame(image, width, height);
    }
    if (converter) converter->Convert(index, out);
}

// All of an entry's preparation but the fetch of a video frame (in `picture`), which must be
// made in the entry's turn.
void prepareFetched(const FrameJob& job, int index, int width, int height,
                    const imaging::FrameShape& shape, video::Picture& picture,
                    SinkConverter* converter, PreparedFrame& out) {
    out.duration = job.duration;
    if (job.kind == EntryKind::VideoFrame) {
        convertVideoFrame(job, width, height, shape, picture, out.image, out.read);
        picture = video::Picture{};  // the decoder may have its buffer back
    } else {
        readStill(job, width, height, shape, out.image, out.read);
    }
    finishFrame(index, width, height, shape, converter, out);
}

struct EndTurn {
    tessaline::SerialTurns* turns;
    ~EndTurn() {
        if (turns) turns->End();
    }
};

}  // namespace

void PrepareFrame(const FrameJob& job, int index, int width, int height, SinkConverter* converter,
                  PreparedFrame& out, const imaging::FrameShape& shape) {
    out = PreparedFrame{};
    video::Picture picture;
    if (job.kind == EntryKind::VideoFrame) fetchVideoFrame(job, picture);
    prepareFetched(job, index, width, height, shape, picture, converter, out);
}

int DefaultRenderWorkerCount() {
    return tessaline::ResolveWorkerCount(0);
}

FramePipeline::FramePipeline(std::vector<FrameJob> jobs, FrameParameters parameters, int workers)
    : m_jobs(std::move(jobs)), m_parameters(parameters) {
    int videoCount = 0;
    m_videoOrdinal.reserve(m_jobs.size());
    for (const FrameJob& job : m_jobs) {
        m_videoOrdinal.push_back(job.kind == EntryKind::VideoFrame ? videoCount++ : -1);
    }
    tessaline::OrderedPipelineOptions options;
    options.workers = std::max(1, workers);
    options.inlineForOne = false;
    options.itemBytes = static_cast<size_t>(std::max(parameters.width, 1)) *
                        static_cast<size_t>(std::max(parameters.height, 1)) * kFrameBytesPerPixel;
    options.bytesInFlight = parameters.bytesInFlight;
    m_pipeline = std::make_unique<tessaline::OrderedPipeline<PreparedFrame>>(
        m_jobs.size(), [this](size_t index, PreparedFrame& out) { Prepare(index, out); }, options);
    m_onStop.emplace(m_parameters.stop, std::function<void()>([this] { CancelTurns(); }));
}

void FramePipeline::CancelTurns() {
    // A worker waiting for its turn would otherwise wait for one that never ends.
    m_videoTurns.Cancel();
    if (m_parameters.sink) m_parameters.sink->StopConverting();
}

FramePipeline::~FramePipeline() {
    Stop();
}

void FramePipeline::Stop() {
    m_onStop.reset();
    CancelTurns();
    m_pipeline->Stop();
}

std::unique_ptr<SinkConverter> FramePipeline::Borrow() {
    {
        std::lock_guard<std::mutex> lock(m_convertersMutex);
        if (!m_converters.empty()) {
            std::unique_ptr<SinkConverter> converter = std::move(m_converters.back());
            m_converters.pop_back();
            return converter;
        }
    }
    return m_parameters.sink ? m_parameters.sink->MakeConverter() : nullptr;
}

void FramePipeline::Return(std::unique_ptr<SinkConverter> converter) {
    if (!converter) return;
    std::lock_guard<std::mutex> lock(m_convertersMutex);
    m_converters.push_back(std::move(converter));
}

void FramePipeline::Prepare(size_t index, PreparedFrame& out) {
    // Entries are taken in list order, so the worker holding the earliest video entry not yet
    // fetched is never waiting for anything else: the turns always move on.
    if (m_parameters.stop.stop_requested()) return;  // the frame is never written
    const FrameJob& job = m_jobs[index];
    const int ordinal = m_videoOrdinal[index];
    // A video frame is only fetched in its turn; it is converted after the turn, while the
    // next worker fetches the next one.
    video::Picture picture;
    if (ordinal >= 0) {
        if (!m_videoTurns.Wait(ordinal)) return;  // stopped: the frame is never taken
        const EndTurn endTurn{&m_videoTurns};
        fetchVideoFrame(job, picture);
    }
    // A converter per frame, borrowed from those not in use: never more than the workers.
    struct GiveBack {
        FramePipeline& owner;
        std::unique_ptr<SinkConverter> converter;
        ~GiveBack() { owner.Return(std::move(converter)); }
    } borrowed{*this, Borrow()};
    prepareFetched(job, static_cast<int>(index), m_parameters.width, m_parameters.height,
                   m_parameters.shape, picture, borrowed.converter.get(), out);
}

bool FramePipeline::Take(int index, PreparedFrame& out) {
    if (index < 0) return false;
    return m_pipeline->Take(static_cast<size_t>(index), out).ok();
}
