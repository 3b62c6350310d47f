// SPDX-License-Identifier: GPL-2.0-or-later
// The GIF and SWF sink: every frame becomes a frame file in a private folder (a one-picture GIF
// of the standard palette or of its own best colours, or a JPEG), and Finish assembles the
// animation from them. The frame files are coded on the workers; the best-colours GIF plans
// and shows its frames in list order, since each depends on what the frames before it left
// on screen, and writes each frame's file once the next frame's plan has said whether it is
// cleared when it ends (a frame that hides what it left showing asks for that).
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "convert/animation_assembly.h"
#include "convert/gif_best.h"
#include "convert/outputs/sink_support.h"
#include "platform/atomic_file.h"
#include "platform/ordered_pipeline.h"

namespace fs = std::filesystem;
using tessaline::ErrorCode;
using tessaline::Status;

namespace {

// A folder of our own for the frame files, so that the render neither overwrites nor deletes
// files that happen to carry the same names in the working folder.
Status makePrivateFolder(std::string& folder) {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "tessaline-frames-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        return Status(ErrorCode::kIo, "cannot make a folder for the frame files in " +
                                          base.string() + ": " + std::strerror(errno));
    }
    folder = buffer.data();
    return Status::Ok();
}

struct FrameFilePayload final : FramePayload {
    std::vector<uint8_t> bytes;  // the encoded frame file
    bool encodeFailed = false;
    std::string encodeError;  // why
    // Best colours: the frame as planned and shown, to be written again if the next frame
    // asks for it to be cleared when it ends.
    std::unique_ptr<SteadyGifFrame> planned;
};

struct EndTurn {
    tessaline::SerialTurns& turns;
    ~EndTurn() { turns.End(); }
};

class FrameFileSink;

class FrameFileConverter final : public SinkConverter {
  public:
    explicit FrameFileConverter(FrameFileSink& sink) : m_sink(sink) {}
    void Convert(int index, PreparedFrame& frame) override;

  private:
    FrameFileSink& m_sink;
};

class FrameFileSink final : public OutputSink {
  public:
    SinkOpenResult Open(const SinkSettings& settings) override {
        m_settings = settings;
        // The animation is only assembled after the last frame: a place where it cannot be
        // written is found now, before any frame is rendered.
        if (const Status place = tessaline::CheckOutputLocation(settings.path); !place.ok()) {
            return outputs::Refused(place, "Cannot create the output file " + settings.path + ".");
        }
        if (const Status made = makePrivateFolder(m_folder); !made.ok()) {
            return outputs::Refused(made, "Cannot prepare the frame files.");
        }
        if (settings.type == OutputType::Gif && settings.gifColors == GifColors::Best) {
            m_steady = std::make_unique<SteadyGifFrames>(settings.width, settings.height);
        }
        return {};
    }
    std::unique_ptr<SinkConverter> MakeConverter() override {
        return std::make_unique<FrameFileConverter>(*this);
    }
    void StopConverting() override {
        m_planTurns.Cancel();
        m_showTurns.Cancel();
    }
    Status Add(int index, PreparedFrame& frame) override {
        m_frames = index + 1;
        if (m_settings.sourceTiming) {
            m_durations.resize(static_cast<size_t>(m_frames));
            m_durations.back() = codecs::FrameTime{frame.duration.num, frame.duration.den};
        }
        FrameFilePayload* payload = outputs::PayloadOf<FrameFilePayload>(frame);
        if (!payload || payload->encodeFailed) {
            ++m_lost;
            return Status(ErrorCode::kUnsupported,
                          framePath(index).string() + ": " +
                              (payload ? payload->encodeError : std::string("not encoded")));
        }
        if (!m_steady) return writeFrame(index, payload->bytes);
        // The frame before is written now that this one's plan said how it ends.
        Status written;
        if (m_pending) {
            const SteadyGifFrame* next = payload->planned.get();
            SteadyGifFrame* before = m_pending->planned.get();
            if (next && before && next->clearsBefore) {
                SteadyGifFrames::ClearAfter(*before, next->cleared);
                std::string error;
                if (!m_steady->Write(*before, m_pending->bytes, error))
                    written = Status(ErrorCode::kUnsupported, error);
            }
            if (written.ok()) {
                written = writeFrame(m_pendingIndex, m_pending->bytes);
            } else {
                ++m_lost;
                m_broken = true;
            }
        }
        m_pending.reset(static_cast<FrameFilePayload*>(frame.payload.release()));
        m_pendingIndex = index;
        return written;
    }
    bool Accepting() const override { return !m_broken; }
    int LostFrames() const override { return m_lost; }
    Status Finish() override {
        Status result;
        const std::string& path = m_settings.path;
        if (m_pending) {
            const Status written = writeFrame(m_pendingIndex, m_pending->bytes);
            m_pending.reset();
            if (!written.ok()) {
                RemoveFolder();
                return written;
            }
        }
        if (m_settings.type == OutputType::Gif) {
            // The sources' timing gives each frame its own delay; otherwise the frames share
            // the length of so many frames of the rate.
            const std::vector<int> delays = GifDelaysOf(m_durations);
            if (const Status assembled = AssembleGifAnimation(
                    m_folder, m_frames, path, m_settings.frameRate, m_settings.workers,
                    m_settings.gifLossy, m_settings.sourceTiming ? &delays : nullptr,
                    m_settings.stop);
                !assembled.ok()) {
                result = outputs::Retold(assembled, "Cannot assemble the GIF animation " + path +
                                                        ": " + assembled.message());
            }
        } else if (const Status built =
                       BuildSwfAnimation(m_folder, m_frames, path, m_settings.frameRate,
                                         m_settings.width, m_settings.height, m_settings.stop);
                   !built.ok()) {
            result = outputs::Retold(
                built, "Cannot build the SWF animation " + path + ": " + built.message());
        }
        RemoveFolder();
        return result;
    }
    // An animation cut short is nothing.
    void Cancel() override { RemoveFolder(); }
    void Discard() override { RemoveFolder(); }
    const std::string& FrameFolder() const override { return m_folder; }
    ~FrameFileSink() override {
        StopConverting();
        RemoveFolder();
    }

  private:
    friend class FrameFileConverter;

    fs::path framePath(int index) const {
        return fs::path(m_folder) / (m_settings.type == OutputType::Gif ? GifFrameFileName(index)
                                                                        : JpegFrameFileName(index));
    }
    Status writeFrame(int index, const std::vector<uint8_t>& bytes) {
        // The frame files are scratch and need not reach the disk.
        Status written =
            tessaline::WriteWholeFile(framePath(index), bytes, nullptr, false, m_settings.stop);
        if (!written.ok()) {
            // An animation cannot be assembled with a frame missing.
            ++m_lost;
            m_broken = true;
        }
        return written;
    }

    void RemoveFolder() {
        m_pending.reset();
        if (m_folder.empty()) return;
        std::error_code ec;
        fs::remove_all(m_folder, ec);
        m_folder.clear();
    }

    SinkSettings m_settings;
    std::string m_folder;
    int m_frames = 0;
    std::vector<codecs::FrameTime> m_durations;  // with the sources' timing: each frame's
    int m_lost = 0;
    bool m_broken = false;
    // Best colours: the frames so far, against which each frame's file is made, and each
    // frame's plan, then its showing, in list order.
    std::unique_ptr<SteadyGifFrames> m_steady;
    tessaline::SerialTurns m_planTurns;
    tessaline::SerialTurns m_showTurns;
    std::unique_ptr<FrameFilePayload> m_pending;  // the last frame taken, not written yet
    int m_pendingIndex = 0;
};

void FrameFileConverter::Convert(int index, PreparedFrame& frame) {
    auto payload = std::make_unique<FrameFilePayload>();
    CxImage& image = frame.image;
    SteadyGifFrames* steady = m_sink.m_steady.get();
    if (!steady) {
        outputs::FlattenTransparency(m_sink.m_settings, image);
        outputs::BringToDepth(image, OutputTypeBitDepth(m_sink.m_settings.type));
        if (!image.Encode(payload->bytes, OutputTypeFormatCode(m_sink.m_settings.type))) {
            payload->bytes.clear();
            payload->encodeFailed = true;
            payload->encodeError =
                image.GetLastError().empty() ? "cannot encode" : image.GetLastError();
        }
        frame.payload = std::move(payload);
        return;
    }
    // Best colours: the frame stays 24-bit and gets its own palette. Its plan and its showing
    // take the frame's turns; the dithering and the coding, the costly parts, run beside other
    // frames'. Every frame takes both turns, whatever fails, so that the next ones go on.
    if (image.GetBpp() < 24) image.IncreaseBpp(24);
    const GifFramePalette own = ChooseFramePalette(image);
    SteadyGifFrame planned;
    bool ok = false;
    {
        if (!m_sink.m_planTurns.Wait(index)) return;  // stopped: the frame is never taken
        const EndTurn end{m_sink.m_planTurns};
        ok = steady->Plan(image, own, planned, payload->encodeError);
    }
    if (ok) steady->Dither(planned);
    {
        if (!m_sink.m_showTurns.Wait(index)) return;
        const EndTurn end{m_sink.m_showTurns};
        if (ok) steady->Show(planned);
    }
    if (!ok || !steady->Write(planned, payload->bytes, payload->encodeError)) {
        payload->bytes.clear();
        payload->encodeFailed = true;
    } else {
        // What a second Write needs: the palette, the rectangle and its indices.
        planned.rgb = {};
        planned.keep = {};
        payload->planned = std::make_unique<SteadyGifFrame>(std::move(planned));
    }
    frame.payload = std::move(payload);
}

}  // namespace

std::unique_ptr<OutputSink> MakeFrameFileSink() {
    return std::make_unique<FrameFileSink>();
}
