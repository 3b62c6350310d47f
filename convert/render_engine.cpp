// SPDX-License-Identifier: GPL-2.0-or-later
#include "convert/render_engine.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "convert/chroma_choice.h"
#include "list/picture_list.h"
#include "list/timeline.h"
#include "platform/atomic_file.h"
#include "platform/worker_threads.h"
#include "video/video_source.h"

extern char** environ;

namespace fs = std::filesystem;
using tessaline::ErrorCode;

namespace {

// A refused Begin: the code and reason of what refused, under the headline a user reads.
RenderBeginResult refused(tessaline::ErrorCode code, std::string headline, std::string why) {
    if (why.empty()) why = headline;
    return {tessaline::Status(code, std::move(why)), std::move(headline)};
}

// The same failure with the text a front end shows in its place.
tessaline::Status retold(const tessaline::Status& why, std::string text) {
    return tessaline::Status(why.code(), std::move(text));
}

}  // namespace

int RenderProgress(OutputType type, int index, int count) {
    if (count <= 0) return 0;
    const long long scale = (type == OutputType::Gif || type == OutputType::Swf) ? 90 : 100;
    return static_cast<int>(static_cast<long long>(index) * scale / count);
}

RenderEngine::RenderEngine() : m_nUncaughtAtStart(std::uncaught_exceptions()) {}

RenderEngine::~RenderEngine() {
    if (!m_bFinished) {
        // Dropped while an exception ends the caller's run: the run failed, and nothing of it
        // may replace the output. Otherwise the engine was merely let go, as a Cancel.
        if (std::uncaught_exceptions() > m_nUncaughtAtStart) {
            Discard();
        } else {
            Abort();
        }
    }
    StopWorkers();
}

int RenderEngine::GetWorkerCount() const {
    return tessaline::ResolveWorkerCount(m_nWorkers);
}

void RenderEngine::StopWorkers() {
    if (m_pPipeline) m_pPipeline->Stop();
    m_pPipeline.reset();
}

const std::string& RenderEngine::GetFrameFolder() const {
    static const std::string kNone;
    return m_pSink ? m_pSink->FrameFolder() : kNone;
}

void RenderEngine::EndSink(bool keepNothing) {
    StopWorkers();
    m_pConverter.reset();
    if (m_pSink) {
        if (keepNothing) {
            m_pSink->Discard();
        } else {
            m_pSink->Cancel();
        }
    }
    m_pSink.reset();
}

void RenderEngine::SetSettings(const std::string& outputPath, int width, int height,
                               CPictureList& list, float frameRate, OutputType type) {
    m_szOutputPath = outputPath;
    m_nWidth = width;
    m_nHeight = height;
    m_pPictureList = &list;
    m_dFrameRate = static_cast<double>(frameRate);
    m_nType = type;
}

int RenderEngine::GetEntryCount() const {
    if (m_bBegun) return static_cast<int>(m_jobs.size());
    return m_pPictureList ? m_pPictureList->GetEntryCount() : 0;
}

std::string RenderEngine::GetSequencePicturePath(int index) const {
    return SequencePicturePath(m_szOutputPath, m_nType, index);
}

imaging::FrameShape RenderEngine::GetShape() const {
    if (m_shape) return *m_shape;
    imaging::FrameShape shape;
    shape.filter = OutputTypeDefaultScale(m_nType);
    return shape;
}

void RenderEngine::Configure(const ConversionSettings& settings, CPictureList& list) {
    SetSettings(settings.outputPath, static_cast<int>(settings.width),
                static_cast<int>(settings.height), list,
                static_cast<float>(RenderFrameRate(settings.frameRateText)), settings.type);
    SetEncoding(settings.quality, settings.keyInterval);
    SetCodec(settings.codec);
    SetChroma(settings.chroma);
    SetGifColors(settings.gifColors);
    SetGifLossy(settings.gifLossy);
    SetBitRate(settings.bitRate);
    m_bSourceTiming = settings.sourceTiming;
    m_sourceRate = settings.sourceRateDen > 0 && settings.sourceRateNum > 0
                       ? codecs::FrameTime{settings.sourceRateNum, settings.sourceRateDen}
                       : codecs::FrameTime{};
    SetShape(FrameShapeOf(settings));
    SetBackground(settings.background);
}

RenderBeginResult RenderEngine::Begin(const ConversionSettings& settings, CPictureList& list,
                                      const AviCompressorChooser& chooser) {
    Configure(settings, list);
    return Begin(chooser);
}

Chroma RenderEngine::chooseChroma() const {
    if (!OutputTypeHasChroma(m_nType)) return Chroma::k420;
    if (m_chroma != Chroma::Auto) return m_chroma;
    // The first frames at the output size, as the workers will make them.
    constexpr int kJudgedFrames = 3;
    std::vector<CxImage> frames;
    const int count = std::min(GetEntryCount(), kJudgedFrames);
    for (int i = 0; i < count; ++i) {
        const PictureEntry* entry = m_pPictureList->GetEntry(i);
        if (entry == nullptr) break;
        const FrameJob job{entry->nKind, entry->szPath, entry->nFrame, entry->nNumFrames, {}};
        PreparedFrame frame;
        PrepareFrame(job, i, m_nWidth, m_nHeight, nullptr, frame, GetShape());
        if (!frame.unreadable) frames.push_back(std::move(frame.image));
    }
    return JudgeScreenLikeness(frames).screenLike() ? Chroma::k444 : Chroma::k420;
}

RenderBeginResult RenderEngine::Begin(const AviCompressorChooser& chooser) {
    // A retry starts from scratch: whatever an earlier attempt set up is dropped.
    EndSink(true);
    m_jobs.clear();
    m_nNextEntry = 0;
    m_nUnreadable = 0;
    m_nFailedSaves = 0;
    m_bBegun = false;
    m_bStopped = false;
    m_bFinished = false;
    m_stopStatus = tessaline::Status::Ok();
    m_lastFrame.Destroy();

    if (GetEntryCount() <= 0) {
        return refused(ErrorCode::kUnsupported, "There are no pictures to convert.", {});
    }
    if (m_nWidth < 1 || m_nHeight < 1) {
        return refused(ErrorCode::kUnsupported, "The frame size is not set.", {});
    }

    // With the sources' timing each entry lasts its own duration (an entry without one, a
    // still, one frame of the rate); an AVI or SWF runs at the sources' rate and shows, at
    // each of its frames, the entry on screen then, so that every entry starts within one
    // frame of its time; the other movies count time in ticks of that rate.
    const bool constantRate = m_nType == OutputType::Avi || m_nType == OutputType::Swf;
    const codecs::FrameTime sourceRate =
        m_sourceRate.known() ? m_sourceRate : SourceTimingRate(*m_pPictureList, constantRate);
    SinkSettings settings;
    settings.type = m_nType;
    settings.path = m_szOutputPath;
    settings.width = m_nWidth;
    settings.height = m_nHeight;
    settings.frameRate = m_dFrameRate;
    if (m_bSourceTiming && (constantRate || m_nType == OutputType::Mp4 ||
                            m_nType == OutputType::WebM || m_nType == OutputType::Apng)) {
        settings.frameRate = static_cast<double>(static_cast<float>(
            static_cast<double>(sourceRate.num) / static_cast<double>(sourceRate.den)));
    }
    settings.quality = m_nQuality;
    settings.keyInterval = m_nKeyInterval;
    settings.codec = m_codec;
    settings.chroma = m_chosenChroma = chooseChroma();
    settings.gifColors = m_gifColors;
    settings.gifLossy = m_gifLossy;
    settings.bitRate = m_bitRate;
    settings.workers = GetWorkerCount();
    settings.sourceTiming = m_bSourceTiming && !constantRate;
    settings.background = m_background;
    settings.chooser = &chooser;
    settings.stop = m_finishStop.get_token();
    std::unique_ptr<OutputSink> sink = MakeOutputSink(m_nType);
    if (const SinkOpenResult opened = sink->Open(settings); !opened.ok()) {
        return {opened.status, opened.headline};
    }
    if (StopRequested()) {
        // Asked while the output was set up: nothing of it is kept.
        sink->Discard();
        return refused(ErrorCode::kCancelled, "The render was stopped.", {});
    }
    m_pSink = std::move(sink);

    // What each frame needs is copied now, so the workers never walk the list. Every entry
    // lasts one frame of the rate, or with the sources' timing as said above.
    const FrameDuration oneFrame = DurationOfOneFrame(AviRateFromFrameRate(m_dFrameRate));
    timeline::Timeline shown;
    shown.reserve(static_cast<size_t>(m_pPictureList->GetEntryCount()));
    for (int i = 0; i < m_pPictureList->GetEntryCount(); ++i) {
        const codecs::FrameTime own = m_pPictureList->GetEntry(i)->duration;
        shown.push_back({i, m_bSourceTiming && own.known() && own.num > 0
                                ? own
                                : codecs::FrameTime{oneFrame.num, oneFrame.den}});
    }
    if (m_bSourceTiming && constantRate) shown = timeline::Sample(shown, sourceRate);
    m_jobs.reserve(shown.size());
    for (const timeline::Shown& s : shown) {
        const PictureEntry* entry = m_pPictureList->GetEntry(s.entry);
        const FrameDuration duration = m_bSourceTiming && !constantRate
                                           ? FrameDuration{s.duration.num, s.duration.den}
                                           : oneFrame;
        m_jobs.push_back({entry->nKind, entry->szPath, entry->nFrame, entry->nNumFrames, duration});
    }
    m_bBegun = true;
    const int workers = std::min(GetWorkerCount(), static_cast<int>(m_jobs.size()));
    if (workers > 1) {
        FrameParameters parameters;
        parameters.width = m_nWidth;
        parameters.height = m_nHeight;
        parameters.sink = m_pSink.get();
        parameters.shape = GetShape();
        parameters.stop = m_stop.get_token();
        // An encoder's own threads are the bottleneck of a movie: frames waiting for it only
        // take memory. Large frames still need a share of the workers making them, or the
        // encoder waits: a quarter of the workers' worth of frames at least.
        if (m_nType == OutputType::Mp4 || m_nType == OutputType::WebM) {
            const size_t frameBytes = static_cast<size_t>(m_nWidth) *
                                      static_cast<size_t>(m_nHeight) * kFrameBytesPerPixel;
            const size_t share = (static_cast<size_t>(workers) + 3) / 4;
            parameters.bytesInFlight = std::max(kMovieBytesInFlight, frameBytes * share);
        }
        m_pPipeline = std::make_unique<FramePipeline>(m_jobs, parameters, workers);
    } else {
        m_pConverter = m_pSink->MakeConverter();
    }
    return {};
}

void RenderEngine::RequestStop() {
    m_bStopAsked = true;
    m_stop.request_stop();
    if (m_bFinishing) m_finishStop.request_stop();
}

void RenderEngine::SetStopToken(std::stop_token stop) {
    m_outerStop.reset();
    m_outerStop.emplace(std::move(stop), std::function<void()>([this] { RequestStop(); }));
}

bool RenderEngine::IsComplete() const {
    return m_bBegun && (m_bStopped || StopRequested() || m_nNextEntry >= GetEntryCount());
}

RenderStepResult RenderEngine::Step() {
    RenderStepResult result;
    if (!m_bBegun || m_bStopped || m_bFinished || m_pPictureList == nullptr) return result;
    if (StopRequested()) {
        // Nothing more will be written: the frames prepared ahead are of no use.
        StopWorkers();
        result.status = tessaline::Status(ErrorCode::kCancelled, "stopped");
        return result;
    }
    const int index = m_nNextEntry;
    if (index < 0 || index >= static_cast<int>(m_jobs.size())) return result;

    PreparedFrame frame;
    try {
        if (m_pPipeline) {
            if (!m_pPipeline->Take(index, frame)) return result;
        } else {
            PrepareFrame(m_jobs[static_cast<size_t>(index)], index, m_nWidth, m_nHeight,
                         m_pConverter.get(), frame, GetShape());
        }
    } catch (const std::bad_alloc&) {
        // A frame that cannot be made cannot be left out either: the render stops here, and
        // Finish drops an unfinished AVI rather than leave a movie short of frames.
        frame = PreparedFrame{};
        StopWorkers();
        m_bStopped = true;
        m_stopStatus = tessaline::Status(ErrorCode::kOutOfMemory, "out of memory");
        ++m_nFailedSaves;
        result.rendered = true;
        result.entry = index;
        result.path = m_jobs[static_cast<size_t>(index)].path;
        result.progress = RenderProgress(m_nType, index, GetEntryCount());
        result.saveFailed = true;
        result.stopped = true;
        result.status = m_stopStatus;
        m_nNextEntry = index + 1;
        return result;
    }

    if (StopRequested()) {
        // Asked while the frame was made (a worker may have given up on it): not written.
        StopWorkers();
        result.status = tessaline::Status(ErrorCode::kCancelled, "stopped");
        return result;
    }
    result.rendered = true;
    result.entry = index;
    result.path = m_jobs[static_cast<size_t>(index)].path;
    // The picture's reader said why it became a black frame.
    result.status = frame.read;
    if (frame.unreadable) {
        result.unreadable = true;
        ++m_nUnreadable;
    }

    result.progress = RenderProgress(m_nType, index, GetEntryCount());
    WriteFrame(frame, index, result);
    // Nothing more will be written: the frames prepared ahead are of no use.
    if (m_bStopped) StopWorkers();

    m_lastFrame = std::move(frame.image);
    result.frame = &m_lastFrame;
    m_nNextEntry = index + 1;
    return result;
}

void RenderEngine::WriteFrame(PreparedFrame& frame, int index, RenderStepResult& result) {
    const int lostBefore = m_pSink->LostFrames();
    const tessaline::Status added = m_pSink->Add(index, frame);
    m_nFailedSaves += m_pSink->LostFrames() - lostBefore;
    if (added.ok()) return;
    result.saveFailed = true;
    result.status =
        result.reason().empty() ? added : retold(added, result.reason() + "; " + added.message());
    // The output can take no more (a movie is not whole without this frame, an animation cannot
    // be assembled with a frame missing, the disk is full): the render stops here, and Finish
    // reports it once.
    if (!m_pSink->Accepting()) {
        m_bStopped = true;
        m_stopStatus = added;
        result.stopped = true;
    }
}

RenderFinishResult RenderEngine::Finish() {
    // From here a stop is the sink's too: an assembly gives up, no file is put in place.
    m_bFinishing = true;
    if (m_bStopAsked) m_finishStop.request_stop();
    StopWorkers();
    m_pConverter.reset();
    RenderFinishResult result;
    if (!m_bBegun || m_bFinished) {
        if (!m_bFinished)
            result.status =
                tessaline::Status(ErrorCode::kUnsupported, "The render was not started.");
        return result;
    }
    if (m_bStopped) {
        // An output that lost a frame is not whole: an earlier file stays as it was.
        const int frames = m_nNextEntry;
        result.status =
            retold(m_stopStatus.ok() ? tessaline::Status(ErrorCode::kIo, {}) : m_stopStatus,
                   "Cannot write frame " + std::to_string(frames) + " to " + m_szOutputPath +
                       (m_stopStatus.message().empty() ? "" : ": " + m_stopStatus.message()));
        EndSink(true);
    } else {
        if (m_pSink) result.status = m_pSink->Finish();
        m_pSink.reset();
    }
    m_bFinished = true;
    return result;
}

void RenderEngine::Abort() {
    // The desktop's Cancel: each type ends by its rule; an output already spoilt keeps nothing.
    EndSink(m_bStopped);
    m_bFinished = true;
}

void RenderEngine::Discard() {
    EndSink(true);
    m_bFinished = true;
}

tessaline::Status OpenWithDesktop(const std::string& path) {
    if (path.empty()) return tessaline::Status(ErrorCode::kUnsupported, "no path to open");
    // An absolute path also keeps a name beginning with "-" from being read as an option.
    std::error_code ec;
    std::string target = fs::absolute(path, ec).string();
    if (ec) target = path;

    std::string program = "xdg-open";
    std::vector<char*> argv{program.data(), target.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        return tessaline::Status(ErrorCode::kIo,
                                 "cannot run xdg-open: " + std::string(std::strerror(rc)));
    }
    // Reap the opener whenever it ends, without holding up the caller; the viewer it starts
    // may well outlive both. Without a thread for it the opener stays a zombie until this
    // process ends, which harms nothing.
    std::thread reaper;
    if (tessaline::StartThread(reaper, [pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).ok()) {
        reaper.detach();
    }
    return tessaline::Status::Ok();
}

codecs::FrameTime SourceTimingRate(const CPictureList& list, bool constantRate) {
    const PictureEntry* video = nullptr;
    codecs::FrameTime shortest;
    for (int i = 0; i < list.GetEntryCount(); ++i) {
        const PictureEntry* entry = list.GetEntry(i);
        if (entry->nKind != EntryKind::VideoFrame) continue;
        if (!video) video = entry;
        if (entry->szPath != video->szPath || !entry->duration.known() || entry->duration.num <= 0)
            continue;
        if (!shortest.known() || timeline::Compare(entry->duration, shortest) < 0)
            shortest = entry->duration;
    }
    if (!shortest.known()) return {constantRate ? 15 : 60, 1};
    const codecs::FrameTime rate{shortest.den, shortest.num};
    if (timeline::Compare(rate, {60, 1}) > 0) return {60, 1};
    if (timeline::Compare(rate, {1, 100}) < 0) return {1, 100};
    return rate;
}
