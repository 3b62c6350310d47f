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

// Takes the entry's decoded video frame from the application's video cache, which the caller
// must hold exclusively. The frame is converted afterwards, by convertVideoFrame.
void fetchVideoFrame(const FrameJob& job, video::Picture& picture) {
    CVideoFrameSource source;
    source.Open(job.path.c_str());
    source.GetFramePicture(job.frame, picture);
}

// Converts a fetched video frame with this thread's converter, already at the output size:
// only the rows the resample reads are converted where that gives the same picture.
void convertVideoFrame(const FrameJob& job, const FrameParameters& p, const video::Picture& picture,
                       CxImage& image, std::string& reason) {
    thread_local video::FrameConverter converter;
    if (!picture.frame || !converter.toImageResampled(picture, p.width, p.height, image)) {
        reason = "cannot read frame " + std::to_string(job.frame);
    }
}

// Reads a still entry's picture, already at the output size where its reader can make it so
// while decoding (a large photo is then never held whole).
void readStill(const FrameJob& job, const FrameParameters& p, CxImage& image, std::string& reason) {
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
        imaging::LoadResampled(image, job.path, format, p.width, p.height);
    }
    if (!image.IsValid()) {
        reason = image.GetLastError().empty() ? "cannot read the picture" : image.GetLastError();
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

// Everything after the read: output size, output depth, and the bytes the writer wants.
// Writes a sequence picture to its temporary file, so that putting it in place is a mere
// rename. A picture that will replace an earlier file is flushed to disk here, the slow part
// of a durable write.
void writeAhead(const std::string& target, PreparedFrame& out) {
    // The program names the picture: a link of that name is replaced, never written through.
    auto file = std::make_unique<tessaline::WholeFileWriter>(target, tessaline::LinkRule::kReplace);
    tessaline::Status written = file->Open();
    if (written.ok()) written = file->Write(out.bytes.data(), out.bytes.size());
    if (written.ok()) written = file->Flush();
    if (!written.ok()) {
        out.writeFailed = true;
        out.writeError = written.message();
        out.writeErrno = file->LastErrno();
        return;
    }
    out.file = std::move(file);
    out.bytes.clear();
    out.bytes.shrink_to_fit();
}

void finishFrame(const FrameJob& job, const FrameParameters& p, AviFrameConverter* converter,
                 MediaFrameConverter* mediaConverter, PreparedFrame& out) {
    CxImage& image = out.image;
    if (!image.IsValid()) out.unreadable = true;

    image.Resample(p.width, p.height, 1);
    if (!image.IsValid() || image.GetWidth() != p.width || image.GetHeight() != p.height) {
        makeBlackFrame(image, p.width, p.height);
    }

    if (p.type == OutputType::Gif && p.gifColors == GifColors::Best) {
        if (image.GetBpp() < 24) image.IncreaseBpp(24);
        out.gifPalette = ChooseFramePalette(image);
        return;
    }

    const uint32_t depth = OutputTypeBitDepth(p.type);
    if (image.GetBpp() < depth) {
        image.IncreaseBpp(depth);
    } else if (image.GetBpp() > depth) {
        image.DecreaseBpp(depth, true);
    }

    if (p.type == OutputType::Avi) {
        if (converter) out.picture = converter->Convert(image);
        // Without a picture the writer converts the DIB itself, or says why it cannot.
        if (!out.picture) out.bytes = image.MakeDib24();
        return;
    }
    // The movie and animation encoders take the picture itself; a worker's converter brings
    // it to the encoder's picture already. Without one the writer converts it.
    if (OutputTypeFormatCode(p.type) == static_cast<int>(ImageFormat::Unknown)) {
        if (mediaConverter) mediaConverter->Convert(image, out.media);
        return;
    }
    if (!image.Encode(out.bytes, OutputTypeFormatCode(p.type))) {
        out.bytes.clear();
        out.encodeFailed = true;
        out.encodeError = image.GetLastError().empty() ? "cannot encode" : image.GetLastError();
        return;
    }
    if (!job.target.empty()) writeAhead(job.target, out);
}

// All of an entry's preparation but the fetch of a video frame (in `picture`), which must be
// made in the entry's turn.
void prepareFetched(const FrameJob& job, const FrameParameters& p, video::Picture& picture,
                    AviFrameConverter* converter, MediaFrameConverter* mediaConverter,
                    PreparedFrame& out) {
    if (job.kind == EntryKind::VideoFrame) {
        convertVideoFrame(job, p, picture, out.image, out.reason);
        picture = video::Picture{};  // the decoder may have its buffer back
    } else {
        readStill(job, p, out.image, out.reason);
    }
    finishFrame(job, p, converter, mediaConverter, out);
}

struct EndTurn {
    tessaline::SerialTurns* turns;
    ~EndTurn() {
        if (turns) turns->End();
    }
};

// Best colours: the frame's file, made against what the frames before it left on screen. Its
// plan and its showing take the frame's turns (none given: the caller goes in list order);
// the dithering and the coding, the costly parts, run beside other frames'. Every frame takes
// both turns, whatever fails, so that the next ones go on. False when stopped while waiting.
bool encodeSteadyGif(SteadyGifFrames& steady, int ordinal, tessaline::SerialTurns* plans,
                     tessaline::SerialTurns* shows, PreparedFrame& out) {
    SteadyGifFrame frame;
    bool planned = false;
    {
        if (plans && !plans->Wait(ordinal)) return false;
        const EndTurn end{plans};
        planned = steady.Plan(out.image, out.gifPalette, frame, out.encodeError);
    }
    if (planned) steady.Dither(frame);
    {
        if (shows && !shows->Wait(ordinal)) return false;
        const EndTurn end{shows};
        if (planned) steady.Show(frame);
    }
    if (!planned || !steady.Write(frame, out.bytes, out.encodeError)) {
        out.bytes.clear();
        out.encodeFailed = true;
    }
    return true;
}

}  // namespace

void PrepareFrame(const FrameJob& job, const FrameParameters& parameters, PreparedFrame& out) {
    out = PreparedFrame{};
    video::Picture picture;
    if (job.kind == EntryKind::VideoFrame) fetchVideoFrame(job, picture);
    prepareFetched(job, parameters, picture, nullptr, nullptr, out);
    if (parameters.steadyGif) encodeSteadyGif(*parameters.steadyGif, 0, nullptr, nullptr, out);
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
    m_pipeline = std::make_unique<tessaline::OrderedPipeline<PreparedFrame>>(
        m_jobs.size(), [this](size_t index, PreparedFrame& out) { Prepare(index, out); }, options);
}

FramePipeline::~FramePipeline() {
    Stop();
}

void FramePipeline::Stop() {
    // A worker waiting for its turn would otherwise wait for one that never ends.
    m_videoTurns.Cancel();
    m_gifPlanTurns.Cancel();
    m_gifShowTurns.Cancel();
    m_pipeline->Stop();
}

template <class Converter, class Make>
std::unique_ptr<Converter> FramePipeline::Borrow(std::vector<std::unique_ptr<Converter>>& pool,
                                                 Make make) {
    {
        std::lock_guard<std::mutex> lock(m_convertersMutex);
        if (!pool.empty()) {
            std::unique_ptr<Converter> converter = std::move(pool.back());
            pool.pop_back();
            return converter;
        }
    }
    return make();
}

template <class Converter>
void FramePipeline::Return(std::vector<std::unique_ptr<Converter>>& pool,
                           std::unique_ptr<Converter> converter) {
    if (!converter) return;
    std::lock_guard<std::mutex> lock(m_convertersMutex);
    pool.push_back(std::move(converter));
}

void FramePipeline::Prepare(size_t index, PreparedFrame& out) {
    // Entries are taken in list order, so the worker holding the earliest video entry not yet
    // fetched is never waiting for anything else: the turns always move on.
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
    const FrameParameters& p = m_parameters;
    std::unique_ptr<AviFrameConverter> avi;
    if (p.type == OutputType::Avi && p.avi)
        avi = Borrow(m_converters, [&p] { return p.avi->MakeFrameConverter(); });
    std::unique_ptr<MediaFrameConverter> media;
    if (p.media && p.media->ConvertsAhead())
        media = Borrow(m_mediaConverters, [&p] { return p.media->MakeFrameConverter(); });
    struct GiveBack {
        FramePipeline& owner;
        std::unique_ptr<AviFrameConverter>& avi;
        std::unique_ptr<MediaFrameConverter>& media;
        ~GiveBack() {
            owner.Return(owner.m_converters, std::move(avi));
            owner.Return(owner.m_mediaConverters, std::move(media));
        }
    } giveBack{*this, avi, media};
    prepareFetched(job, p, picture, avi.get(), media.get(), out);
    if (p.steadyGif) {
        encodeSteadyGif(*p.steadyGif, static_cast<int>(index), &m_gifPlanTurns, &m_gifShowTurns,
                        out);
    }
}

bool FramePipeline::Take(int index, PreparedFrame& out) {
    if (index < 0) return false;
    return m_pipeline->Take(static_cast<size_t>(index), out).ok();
}
