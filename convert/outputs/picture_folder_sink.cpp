// SPDX-License-Identifier: GPL-2.0-or-later
// The picture sequences (JPEG, TGA, BMP, icon, PNG): a folder of numbered pictures. A worker
// encodes each picture and writes it to its temporary file beside its place, flushed to disk
// when it replaces an earlier file; the sink only renames it into place, in list order, and
// flushes the folder when the render ends. A picture that cannot be saved is lost and the
// render goes on, unless the disk is full.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "convert/outputs/sink_support.h"
#include "platform/atomic_file.h"

namespace fs = std::filesystem;
using tessaline::ErrorCode;
using tessaline::Status;

namespace {

struct PicturePayload final : FramePayload {
    std::string target;
    bool encodeFailed = false;
    std::string encodeError;  // why
    // The picture in its temporary file, waiting to be put in place; its destruction removes
    // the temporary file. Null when the write failed.
    std::unique_ptr<tessaline::WholeFileWriter> file;
    Status written;  // why the write failed
    int writeErrno = 0;
};

class PictureConverter final : public SinkConverter {
  public:
    PictureConverter(const SinkSettings& settings, std::string folder)
        : m_settings(settings), m_type(settings.type), m_folder(std::move(folder)) {}
    void Convert(int index, PreparedFrame& frame) override {
        auto payload = std::make_unique<PicturePayload>();
        payload->target = SequencePicturePath(m_folder, m_type, index);
        CxImage& image = frame.image;
        outputs::FlattenTransparency(m_settings, image);
        outputs::BringToDepth(image, OutputTypeBitDepth(m_type));
        std::vector<uint8_t> bytes;
        if (!image.Encode(bytes, OutputTypeFormatCode(m_type))) {
            payload->encodeFailed = true;
            payload->encodeError =
                image.GetLastError().empty() ? "cannot encode" : image.GetLastError();
        } else {
            // The program names the picture: a link of that name is replaced, never written
            // through. A picture that will replace an earlier file is flushed to disk here, the
            // slow part of a durable write.
            auto file = std::make_unique<tessaline::WholeFileWriter>(payload->target,
                                                                     tessaline::LinkRule::kReplace);
            Status written = file->Open();
            if (written.ok()) written = file->Write(bytes.data(), bytes.size());
            if (written.ok()) written = file->Flush();
            if (written.ok()) {
                payload->file = std::move(file);
            } else {
                payload->written = std::move(written);
                payload->writeErrno = file->LastErrno();
            }
        }
        frame.payload = std::move(payload);
    }

  private:
    const SinkSettings m_settings;
    OutputType m_type;
    std::string m_folder;
};

class PictureFolderSink final : public OutputSink {
  public:
    SinkOpenResult Open(const SinkSettings& settings) override {
        m_settings = settings;
        m_type = settings.type;
        m_folder = settings.path;
        std::error_code ec;
        fs::create_directories(m_folder, ec);
        // An existing folder is simply used.
        std::error_code typeError;
        if (!fs::is_directory(m_folder, typeError)) {
            const std::string why = ec          ? ec.message()
                                    : typeError ? typeError.message()
                                                : "a file of that name is in the way";
            return outputs::Refused(ErrorCode::kIo,
                                    "Cannot create the output folder " + m_folder + ".",
                                    "cannot create the output folder " + m_folder + ": " + why);
        }
        if (const Status place = tessaline::CheckOutputLocation(
                SequencePicturePath(m_folder, m_type, 0), tessaline::LinkRule::kReplace);
            !place.ok()) {
            return outputs::Refused(place, "Cannot write into the output folder " + m_folder + ".");
        }
        return {};
    }
    std::unique_ptr<SinkConverter> MakeConverter() override {
        return std::make_unique<PictureConverter>(m_settings, m_folder);
    }
    Status Add(int index, PreparedFrame& frame) override {
        PicturePayload* payload = outputs::PayloadOf<PicturePayload>(frame);
        if (!payload || payload->encodeFailed) {
            ++m_lost;
            const std::string target =
                payload ? payload->target : SequencePicturePath(m_folder, m_type, index);
            return Status(ErrorCode::kUnsupported,
                          target + ": " + (payload ? payload->encodeError : "not encoded"));
        }
        Status written;
        int code = 0;
        if (payload->file) {
            // Flushed while it was prepared when it replaces an earlier file; the folder is
            // flushed when the render ends.
            payload->file->SetDurable(false);
            written = payload->file->Commit();
            code = payload->file->LastErrno();
            m_folderToSync = true;
        } else {
            written = payload->written;
            code = payload->writeErrno;
        }
        if (!written.ok()) {
            ++m_lost;
            // A full disk refuses every later picture too: the render stops at the first.
            if (tessaline::IsOutOfSpace(code)) m_broken = true;
        }
        return written;
    }
    bool Accepting() const override { return !m_broken; }
    int LostFrames() const override { return m_lost; }
    Status Finish() override {
        SyncFolder();
        return Status::Ok();
    }
    // The pictures written so far stay.
    void Cancel() override { SyncFolder(); }
    void Discard() override { SyncFolder(); }
    ~PictureFolderSink() override { SyncFolder(); }

  private:
    void SyncFolder() {
        if (!m_folderToSync) return;
        m_folderToSync = false;
        // A failure here loses nothing that was there before: not reported.
        const int fd = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }

    SinkSettings m_settings;
    OutputType m_type = OutputType::JpgSequence;
    std::string m_folder;
    int m_lost = 0;
    bool m_broken = false;
    bool m_folderToSync = false;
};

}  // namespace

std::unique_ptr<OutputSink> MakePictureFolderSink() {
    return std::make_unique<PictureFolderSink>();
}
