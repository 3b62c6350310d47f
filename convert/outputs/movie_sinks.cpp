// SPDX-License-Identifier: GPL-2.0-or-later
// The movie and animation sinks over the encoders: the AVI over CAviWriter; MP4, WebM, APNG and
// the animated WebP over MediaWriter. Each frame is brought to the encoder's picture by the
// worker's converter (the WebP frame compressed there too); the sink hands ready frames on in
// list order. A frame the encoder refuses leaves the file not whole: nothing more is taken.
#include <memory>
#include <utility>

#include "convert/avi_writer.h"
#include "convert/media_writer.h"
#include "convert/outputs/sink_support.h"

using tessaline::ErrorCode;
using tessaline::Status;

namespace {

// A constant-rate movie is written at the rate it was opened with; every frame lasts the same.
// The frames' durations are all that rate's one frame with today's settings; with the
// sources' timing each is the entry's own.

// --- AVI -----------------------------------------------------------------------------------

struct AviPayload final : FramePayload {
    av::FramePtr picture;      // the encoder's picture, when the converter made it
    std::vector<uint8_t> dib;  // otherwise the 24-bit DIB, which the writer converts itself
};

class AviConverter final : public SinkConverter {
  public:
    AviConverter(std::unique_ptr<AviFrameConverter> converter, const SinkSettings& settings)
        : m_converter(std::move(converter)), m_settings(settings) {}
    void Convert(int, PreparedFrame& frame) override {
        outputs::FlattenTransparency(m_settings, frame.image);
        outputs::BringToDepth(frame.image, 24);
        auto payload = std::make_unique<AviPayload>();
        if (m_converter) payload->picture = m_converter->Convert(frame.image);
        // Without a picture the writer converts the DIB itself, or says why it cannot.
        if (!payload->picture) payload->dib = frame.image.MakeDib24();
        frame.payload = std::move(payload);
    }

  private:
    std::unique_ptr<AviFrameConverter> m_converter;
    const SinkSettings m_settings;
};

class AviSink final : public OutputSink {
  public:
    SinkOpenResult Open(const SinkSettings& settings) override {
        m_writer = std::make_unique<CAviWriter>(settings.path, -1, -1);
        m_writer->SetEncoderThreads(settings.workers);
        m_writer->SetStop(settings.stop);
        // Positive height: rows bottom to top.
        const BITMAPINFOHEADER format = imaging::dibHeader(settings.width, settings.height, 24);
        static const AviCompressorChooser kNone;
        const Status opened =
            m_writer->OpenOutput(settings.chooser ? *settings.chooser : kNone, format,
                                 AviRateFromFrameRate(settings.frameRate));
        if (!opened.ok()) {
            // Deleting the writer releases the file it may already have created.
            m_writer.reset();
            return outputs::Refused(opened, kAviSetupMessage);
        }
        m_path = settings.path;
        m_settings = settings;
        return {};
    }
    std::unique_ptr<SinkConverter> MakeConverter() override {
        return std::make_unique<AviConverter>(m_writer ? m_writer->MakeFrameConverter() : nullptr,
                                              m_settings);
    }
    Status Add(int, PreparedFrame& frame) override {
        AviPayload* payload = outputs::PayloadOf<AviPayload>(frame);
        Status added = !m_writer  ? Status(ErrorCode::kIo, "no AVI file")
                       : !payload ? Status(ErrorCode::kIo, "no frame")
                       : payload->picture
                           ? m_writer->AppendConvertedFrame(std::move(payload->picture))
                           : m_writer->AppendFrame(payload->dib.data(), payload->dib.size());
        // The frames appended so far stay in the file, which is no longer whole.
        if (!added.ok()) m_broken = true;
        return added;
    }
    bool Accepting() const override { return !m_broken; }
    Status Finish() override {
        Status result;
        if (m_writer) {
            if (const Status done = m_writer->FinishOutput(); !done.ok()) {
                result = outputs::Retold(
                    done, "Cannot complete " + m_path + ": " + m_writer->GetLastError());
            }
        }
        m_writer.reset();
        return result;
    }
    // A movie cut short still plays: the frames so far are completed and put in place, unless
    // a failed write already spoilt it.
    void Cancel() override {
        if (m_writer) {
            if (m_broken) {
                m_writer->Discard();
            } else {
                m_writer->Finish();
            }
        }
        m_writer.reset();
    }
    void Discard() override {
        if (m_writer) m_writer->Discard();
        m_writer.reset();
    }

  private:
    std::unique_ptr<CAviWriter> m_writer;
    std::string m_path;
    SinkSettings m_settings;
    bool m_broken = false;
};

// --- MP4, WebM, APNG, WebP, AVIF -----------------------------------------------------------------

struct MediaPayload final : FramePayload {
    ConvertedMediaFrame frame;
};

class MediaConverter final : public SinkConverter {
  public:
    MediaConverter(std::unique_ptr<MediaFrameConverter> converter, const SinkSettings& settings)
        : m_converter(std::move(converter)), m_settings(settings) {}
    void Convert(int, PreparedFrame& frame) override {
        outputs::FlattenTransparency(m_settings, frame.image);
        outputs::BringToDepth(frame.image, 24);
        // Where converting ahead costs more than it saves, the writer takes the picture.
        if (!m_converter) return;
        auto payload = std::make_unique<MediaPayload>();
        m_converter->Convert(frame.image, payload->frame);
        frame.payload = std::move(payload);
    }

  private:
    std::unique_ptr<MediaFrameConverter> m_converter;
    const SinkSettings m_settings;
};

class MediaSink final : public OutputSink {
  public:
    using Maker = std::unique_ptr<MediaWriter> (*)();
    explicit MediaSink(Maker make) : m_make(make) {}

    SinkOpenResult Open(const SinkSettings& settings) override {
        m_type = settings.type;
        m_settings = settings;
        const std::string headline = "Cannot create the output file " + settings.path + ".";
        std::unique_ptr<MediaWriter> writer =
            settings.type == OutputType::Apng ? MakeApngWriter() : m_make();
        if (!writer) return outputs::Refused(ErrorCode::kUnsupported, headline, {});
        MediaSettings media;
        media.type = settings.type;
        media.path = settings.path;
        media.width = settings.width;
        media.height = settings.height;
        media.rate = AviRateFromFrameRate(settings.frameRate);
        media.quality = settings.quality;
        media.keyInterval = settings.keyInterval;
        media.codec = settings.codec;
        media.chroma = settings.chroma == Chroma::k444 ? Chroma::k444 : Chroma::k420;
        media.bitRate = settings.bitRate;
        media.stop = settings.stop;
        // The encoder and the file are set up now, so whatever refuses them does so before
        // the first frame.
        const Status opened = writer->Open(media);
        if (!opened.ok()) {
            return outputs::Refused(opened.code(), headline,
                                    settings.path + ": " + opened.message());
        }
        m_path = settings.path;
        m_writer = std::move(writer);
        return {};
    }
    std::unique_ptr<SinkConverter> MakeConverter() override {
        return std::make_unique<MediaConverter>(
            m_writer && m_writer->ConvertsAhead() ? m_writer->MakeFrameConverter() : nullptr,
            m_settings);
    }
    Status Add(int, PreparedFrame& frame) override {
        if (!m_writer) return Status(ErrorCode::kIo, "no output file");
        MediaPayload* payload = outputs::PayloadOf<MediaPayload>(frame);
        // A frame a converter could not convert goes as the picture: the writer says why.
        Status added = payload && !payload->frame.empty()
                           ? m_writer->AddConvertedFrame(std::move(payload->frame), frame.duration)
                           : m_writer->AddFrame(frame.image, frame.duration);
        // The file is not whole without this frame: Finish keeps nothing.
        if (!added.ok()) m_broken = true;
        return added;
    }
    bool Accepting() const override { return !m_broken; }
    Status Finish() override {
        Status result;
        if (m_writer) {
            if (const Status finished = m_writer->Finish(); !finished.ok()) {
                result = outputs::Retold(finished,
                                         "Cannot complete " + m_path + ": " + finished.message());
            }
        }
        m_writer.reset();
        return result;
    }
    // A movie's frames so far make a playable file; an animation cut short is nothing. A movie
    // that cannot be completed leaves the earlier file, and the user who cancelled is not told
    // more.
    void Cancel() override {
        if (m_writer) {
            if (!m_broken && OutputTypeCancelEnd(m_type) == CancelEnd::KeepPlayable) {
                static_cast<void>(m_writer->Finish());
            } else {
                m_writer->Discard();
            }
        }
        m_writer.reset();
    }
    void Discard() override {
        if (m_writer) m_writer->Discard();
        m_writer.reset();
    }

  private:
    Maker m_make;
    OutputType m_type = OutputType::Mp4;
    SinkSettings m_settings;
    std::unique_ptr<MediaWriter> m_writer;
    std::string m_path;
    bool m_broken = false;
};

}  // namespace

std::unique_ptr<OutputSink> MakeAviSink() {
    return std::make_unique<AviSink>();
}
std::unique_ptr<OutputSink> MakeMediaSink() {
    return std::make_unique<MediaSink>(&MakeLibavMediaWriter);
}
std::unique_ptr<OutputSink> MakeWebPSink() {
    return std::make_unique<MediaSink>(&MakeWebPAnimationWriter);
}
std::unique_ptr<OutputSink> MakeAvifSink() {
    return std::make_unique<MediaSink>(&MakeAvifWriter);
}
