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

#include "convert/animation_assembly.h"
#include "list/picture_list.h"
#include "platform/atomic_file.h"
#include "platform/worker_threads.h"
#include "video/video_source.h"

extern char** environ;

namespace fs = std::filesystem;
using tessaline::ErrorCode;

namespace {

// A folder of our own for the GIF and SWF frame files, so that the render neither
// overwrites nor deletes files that happen to carry the same names in the working folder.
std::string makePrivateFolder(std::string& error) {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "tessaline-frames-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        error = "cannot make a folder for the frame files in " + base.string() + ": " +
                std::strerror(errno);
        return {};
    }
    return std::string(buffer.data());
}

// A refused Begin: the code and reason of what refused, under the headline a user reads.
RenderBeginResult refused(tessaline::ErrorCode code, std::string headline, std::string why) {
    if (why.empty()) why = headline;
    return {tessaline::Status(code, std::move(why)), std::move(headline)};
}
RenderBeginResult refused(const tessaline::Status& why, std::string headline) {
    return refused(why.code(), std::move(headline), why.message());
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
    SyncOutputFolder();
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
    return m_pPictureList ? m_pPictureList->GetEntryCount() : 0;
}

std::string SequencePicturePath(const std::string& folder, OutputType type, int index) {
    char number[16];
    std::snprintf(number, sizeof number, "%03d", index);
    return folder + "/render" + number + OutputTypeExtension(type);
}

std::string RenderEngine::GetSequencePicturePath(int index) const {
    return SequencePicturePath(m_szOutputPath, m_nType, index);
}

RenderBeginResult RenderEngine::Begin(const ConversionSettings& settings, CPictureList& list,
                                      const AviCompressorChooser& chooser) {
    SetSettings(settings.outputPath, static_cast<int>(settings.width),
                static_cast<int>(settings.height), list,
                static_cast<float>(RenderFrameRate(settings.frameRateText)), settings.type);
    SetEncoding(settings.quality, settings.keyInterval);
    SetGifColors(settings.gifColors);
    return Begin(chooser);
}

RenderBeginResult RenderEngine::Begin(const AviCompressorChooser& chooser) {
    // A retry starts from scratch: whatever an earlier attempt set up is dropped.
    StopWorkers();
    m_jobs.clear();
    m_pAviWriter.reset();
    if (m_pMediaWriter) m_pMediaWriter->Discard();
    m_pMediaWriter.reset();
    m_pSteadyGif.reset();
    RemoveFrameFolder();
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

    switch (m_nType) {
        case OutputType::Mp4:
        case OutputType::WebM:
        case OutputType::WebP:
        case OutputType::Apng: {
            RenderBeginResult opened = OpenMediaWriter();
            if (!opened.ok()) return opened;
            break;
        }
        case OutputType::Avi: {
            m_pAviWriter = std::make_unique<CAviWriter>(m_szOutputPath, -1, -1);
            m_pAviWriter->SetEncoderThreads(GetWorkerCount());
            // Positive height: rows bottom to top.
            const BITMAPINFOHEADER format = imaging::dibHeader(m_nWidth, m_nHeight, 24);
            const tessaline::Status opened =
                m_pAviWriter->OpenOutput(chooser, format, AviRateFromFrameRate(m_dFrameRate));
            if (!opened.ok()) {
                RenderBeginResult failed = refused(opened, kAviSetupMessage);
                // Deleting the writer releases the file it may already have created.
                m_pAviWriter.reset();
                return failed;
            }
            break;
        }
        case OutputType::Gif:
        case OutputType::Swf: {
            // The animation is only assembled after the last frame: a place where it cannot
            // be written is found now, before any frame is rendered.
            if (const tessaline::Status place = tessaline::CheckOutputLocation(m_szOutputPath);
                !place.ok()) {
                return refused(place, "Cannot create the output file " + m_szOutputPath + ".");
            }
            std::string error;
            m_szFrameFolder = makePrivateFolder(error);
            if (m_szFrameFolder.empty())
                return refused(ErrorCode::kIo, "Cannot prepare the frame files.", error);
            if (m_nType == OutputType::Gif && m_gifColors == GifColors::Best)
                m_pSteadyGif = std::make_unique<SteadyGifFrames>(m_nWidth, m_nHeight);
            break;
        }
        default: {
            std::error_code ec;
            fs::create_directories(m_szOutputPath, ec);
            // An existing folder is simply used.
            std::error_code typeError;
            if (!fs::is_directory(m_szOutputPath, typeError)) {
                std::string why = ec          ? ec.message()
                                  : typeError ? typeError.message()
                                              : "a file of that name is in the way";
                return refused(ErrorCode::kIo,
                               "Cannot create the output folder " + m_szOutputPath + ".",
                               "cannot create the output folder " + m_szOutputPath + ": " + why);
            }
            if (const tessaline::Status place = tessaline::CheckOutputLocation(
                    GetSequencePicturePath(0), tessaline::LinkRule::kReplace);
                !place.ok()) {
                return refused(place,
                               "Cannot write into the output folder " + m_szOutputPath + ".");
            }
            break;
        }
    }
    m_bBegun = true;

    // What each entry needs is copied now, so the workers never walk the list.
    const int count = GetEntryCount();
    m_jobs.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const PictureEntry* entry = m_pPictureList->GetEntry(i);
        if (entry == nullptr) break;
        m_jobs.push_back({entry->nKind, entry->szPath, entry->nFrame, entry->nNumFrames,
                          IsSequenceType(m_nType) ? GetSequencePicturePath(i) : std::string()});
    }
    const int workers = std::min(GetWorkerCount(), static_cast<int>(m_jobs.size()));
    if (workers > 1) {
        m_pPipeline = std::make_unique<FramePipeline>(
            m_jobs,
            FrameParameters{m_nWidth, m_nHeight, m_nType, m_pAviWriter.get(), m_pMediaWriter.get(),
                            m_gifColors, m_pSteadyGif.get()},
            workers);
    }
    return {};
}

RenderBeginResult RenderEngine::OpenMediaWriter() {
    std::unique_ptr<MediaWriter> writer = MediaWriter::Create(m_nType);
    if (!writer) {
        return refused(ErrorCode::kUnsupported,
                       "Cannot create the output file " + m_szOutputPath + ".", {});
    }
    MediaSettings media;
    media.type = m_nType;
    media.path = m_szOutputPath;
    media.width = m_nWidth;
    media.height = m_nHeight;
    media.rate = AviRateFromFrameRate(m_dFrameRate);
    media.quality = m_nQuality;
    media.keyInterval = m_nKeyInterval;
    // The encoder and the file are set up now, so whatever refuses them does so before the
    // first frame.
    const tessaline::Status opened = writer->Open(media);
    if (!opened.ok()) {
        return refused(opened.code(), "Cannot create the output file " + m_szOutputPath + ".",
                       m_szOutputPath + ": " + opened.message());
    }
    m_pMediaWriter = std::move(writer);
    return {};
}

bool RenderEngine::IsComplete() const {
    return m_bBegun && (m_bStopped || m_nNextEntry >= GetEntryCount());
}

RenderStepResult RenderEngine::Step() {
    RenderStepResult result;
    if (!m_bBegun || m_bStopped || m_bFinished || m_pPictureList == nullptr) return result;
    const int index = m_nNextEntry;
    if (index < 0 || index >= static_cast<int>(m_jobs.size())) return result;

    PreparedFrame frame;
    try {
        if (m_pPipeline) {
            if (!m_pPipeline->Take(index, frame)) return result;
        } else {
            PrepareFrame(m_jobs[static_cast<size_t>(index)],
                         FrameParameters{m_nWidth, m_nHeight, m_nType, nullptr, nullptr,
                                         m_gifColors, m_pSteadyGif.get()},
                         frame);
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

    result.rendered = true;
    result.entry = index;
    result.path = m_jobs[static_cast<size_t>(index)].path;
    // The picture's reader said why it became a black frame.
    if (!frame.reason.empty()) result.status = tessaline::Status(ErrorCode::kDamaged, frame.reason);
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

bool RenderEngine::WriteFrame(PreparedFrame& frame, int index, RenderStepResult& result) {
    std::string target;
    if (m_pMediaWriter) {
        // A frame a worker converted is handed on as it is; the writer converts the others.
        tessaline::Status added = frame.media.empty()
                                      ? m_pMediaWriter->AddFrame(frame.image)
                                      : m_pMediaWriter->AddConvertedFrame(std::move(frame.media));
        if (!added.ok()) {
            // The file is not whole without this frame: Finish reports it and keeps nothing.
            m_bStopped = true;
            m_stopStatus = std::move(added);
            result.stopped = true;
            result.saveFailed = true;
            result.status = m_stopStatus;
            return false;
        }
        return true;
    }
    switch (m_nType) {
        case OutputType::Avi: {
            const std::vector<uint8_t>& dib = frame.bytes;
            const tessaline::Status added =
                !m_pAviWriter   ? tessaline::Status(ErrorCode::kIo, "no AVI file")
                : frame.picture ? m_pAviWriter->AppendConvertedFrame(std::move(frame.picture))
                                : m_pAviWriter->AppendFrame(dib.data(), dib.size());
            if (!added.ok()) {
                // The frames appended so far stay in the file; Finish closes it.
                m_bStopped = true;
                m_stopStatus = added;
                result.stopped = true;
                result.status = m_stopStatus;
                return false;
            }
            return true;
        }
        case OutputType::Gif:
            target = (fs::path(m_szFrameFolder) / GifFrameFileName(index)).string();
            break;
        case OutputType::Swf:
            target = (fs::path(m_szFrameFolder) / JpegFrameFileName(index)).string();
            break;
        default:
            target = GetSequencePicturePath(index);
            break;
    }
    if (frame.encodeFailed) {
        ++m_nFailedSaves;
        result.saveFailed = true;
        const std::string& why = frame.encodeError;
        result.status = tessaline::Status(ErrorCode::kUnsupported,
                                          result.reason().empty()
                                              ? target + ": " + why
                                              : result.reason() + "; " + target + ": " + why);
        return false;
    }
    const std::vector<uint8_t>& bytes = frame.bytes;
    tessaline::Status written;
    int code = 0;
    // The frame files are scratch and need not reach the disk. A sequence picture that replaces
    // an earlier one was flushed while it was prepared, and the folder is flushed when the
    // render ends.
    const bool scratch = m_nType == OutputType::Gif || m_nType == OutputType::Swf;
    if (scratch) {
        written = tessaline::WriteWholeFile(target, bytes, &code, false);
    } else if (frame.file) {
        frame.file->SetDurable(false);
        written = frame.file->Commit();
        code = frame.file->LastErrno();
        m_bFolderToSync = true;
    } else {
        written = tessaline::Status(ErrorCode::kIo, frame.writeError);
        code = frame.writeErrno;
    }
    if (!written.ok()) {
        ++m_nFailedSaves;
        result.saveFailed = true;
        result.status = result.reason().empty()
                            ? written
                            : retold(written, result.reason() + "; " + written.message());
        // A full disk refuses every later frame too, and a GIF or SWF cannot be assembled
        // with a frame missing: the render stops here, and Finish reports it once.
        if (scratch || tessaline::IsOutOfSpace(code)) {
            m_bStopped = true;
            m_stopStatus = written;
            result.stopped = true;
        }
        return false;
    }
    return true;
}

RenderFinishResult RenderEngine::Finish() {
    StopWorkers();
    RenderFinishResult result;
    if (!m_bBegun || m_bFinished) {
        if (!m_bFinished)
            result.status =
                tessaline::Status(ErrorCode::kUnsupported, "The render was not started.");
        return result;
    }
    const int frames = m_nNextEntry;
    const tessaline::Status stopped =
        retold(m_stopStatus.ok() ? tessaline::Status(ErrorCode::kIo, {}) : m_stopStatus,
               "Cannot write frame " + std::to_string(frames) + " to " + m_szOutputPath +
                   (m_stopStatus.message().empty() ? "" : ": " + m_stopStatus.message()));
    if (m_pMediaWriter) {
        if (m_bStopped) {
            m_pMediaWriter->Discard();
            result.status = stopped;
        } else if (const tessaline::Status finished = m_pMediaWriter->Finish(); !finished.ok()) {
            result.status =
                retold(finished, "Cannot complete " + m_szOutputPath + ": " + finished.message());
        }
        m_pMediaWriter.reset();
        m_bFinished = true;
        return result;
    }
    switch (m_nType) {
        case OutputType::Avi:
            // A movie that lost a frame to a failed write is not whole: the earlier file, if
            // any, stays. Otherwise the headers and index complete it and it replaces the target.
            if (m_bStopped) {
                if (m_pAviWriter) m_pAviWriter->Discard();
                result.status = stopped;
            } else if (m_pAviWriter) {
                if (const tessaline::Status done = m_pAviWriter->FinishOutput(); !done.ok()) {
                    result.status = retold(done, "Cannot complete " + m_szOutputPath + ": " +
                                                     m_pAviWriter->GetLastError());
                }
            }
            m_pAviWriter.reset();
            break;
        case OutputType::Gif:
            if (m_bStopped) {
                result.status = stopped;
            } else if (const tessaline::Status assembled = AssembleGifAnimation(
                           m_szFrameFolder, frames, m_szOutputPath, m_dFrameRate, GetWorkerCount());
                       !assembled.ok()) {
                result.status = retold(assembled, "Cannot assemble the GIF animation " +
                                                      m_szOutputPath + ": " + assembled.message());
            }
            break;
        case OutputType::Swf:
            if (m_bStopped) {
                result.status = stopped;
            } else if (const tessaline::Status built =
                           BuildSwfAnimation(m_szFrameFolder, frames, m_szOutputPath, m_dFrameRate,
                                             m_nWidth, m_nHeight);
                       !built.ok()) {
                result.status = retold(built, "Cannot build the SWF animation " + m_szOutputPath +
                                                  ": " + built.message());
            }
            break;
        default:
            if (m_bStopped) result.status = stopped;
            break;
    }
    RemoveFrameFolder();
    m_bFinished = true;
    return result;
}

void RenderEngine::Abort() {
    StopWorkers();
    // The desktop's Cancel: an AVI keeps the frames written so far, completed and put in place
    // (unless a failed write already spoilt it).
    if (m_pAviWriter) {
        if (m_bStopped) {
            m_pAviWriter->Discard();
        } else {
            m_pAviWriter->Finish();
        }
    }
    m_pAviWriter.reset();
    // A movie's frames so far make a playable file; an animation cut short is nothing.
    if (m_pMediaWriter) {
        if (!m_bStopped && OutputTypeCancelEnd(m_nType) == CancelEnd::KeepPlayable) {
            // As with the AVI: a movie that cannot be completed leaves the earlier file, and
            // the user who cancelled is not told more.
            static_cast<void>(m_pMediaWriter->Finish());
        } else {
            m_pMediaWriter->Discard();
        }
    }
    m_pMediaWriter.reset();
    RemoveFrameFolder();
    m_bFinished = true;
}

void RenderEngine::Discard() {
    StopWorkers();
    if (m_pMediaWriter) m_pMediaWriter->Discard();
    m_pMediaWriter.reset();
    if (m_pAviWriter) m_pAviWriter->Discard();
    m_pAviWriter.reset();
    RemoveFrameFolder();
    m_bFinished = true;
}

void RenderEngine::SyncOutputFolder() {
    if (!m_bFolderToSync) return;
    m_bFolderToSync = false;
    // A failure here loses nothing that was there before: not reported.
    const int fd = ::open(m_szOutputPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void RenderEngine::RemoveFrameFolder() {
    if (m_szFrameFolder.empty()) return;
    std::error_code ec;
    fs::remove_all(m_szFrameFolder, ec);
    m_szFrameFolder.clear();
}

bool OpenWithDesktop(const std::string& path, std::string* error) {
    if (path.empty()) {
        if (error) *error = "no path to open";
        return false;
    }
    // An absolute path also keeps a name beginning with "-" from being read as an option.
    std::error_code ec;
    std::string target = fs::absolute(path, ec).string();
    if (ec) target = path;

    std::string program = "xdg-open";
    std::vector<char*> argv{program.data(), target.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        if (error) *error = "cannot run xdg-open: " + std::string(std::strerror(rc));
        return false;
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
    return true;
}
