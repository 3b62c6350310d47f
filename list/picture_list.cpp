// SPDX-License-Identifier: GPL-2.0-or-later
// The picture list and the loader that turns an image file into one entry per frame.
#include "list/picture_list.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "imaging/codecs/formats.h"
#include "imaging/codecs/gif_frames.h"
#include "imaging/codecs/load_resampled.h"
#include "platform/atomic_file.h"

namespace {

constexpr int32_t kThumbnailBound = 160;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The loader's test that a file can be read: a regular file, links followed, opened without
// blocking, so a FIFO or a device among the names never holds the list up and a folder holds
// nothing to decode.
FilePtr openForReading(const char* path) {
    struct stat st {};
    int fd = -1;
    if (!tessaline::OpenRegularInput(path, st, fd).ok()) return nullptr;
    FilePtr file(fdopen(fd, "rb"));
    if (!file) close(fd);
    return file;
}

// The text after the last "." anywhere in the path, lower-cased; nullopt without a ".".
// The dot may sit in a folder name: "my.pics/file" has the extension "pics/file".
std::optional<std::string> lowerExtension(std::string_view path) {
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string ext(path.substr(dot + 1));
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return ext;
}

// 1..10 for a picture extension, 0 for anything else.
int imageFormatCode(std::string_view ext) {
    const codecs::FormatInfo* format = codecs::FormatByExtension(ext);
    return format && format->kind == codecs::MediaKind::Picture ? static_cast<int>(format->format)
                                                                : 0;
}

bool isVideoExtension(std::string_view ext) {
    const codecs::FormatInfo* format = codecs::FormatByExtension(ext);
    return format && format->kind == codecs::MediaKind::Video;
}

// The whole file, read once so that every frame of a multi-frame file decodes from memory,
// with the limit CxImage::Load sets. A file that cannot be read gives no data: its decode
// then fails like that of a damaged file.
std::vector<uint8_t> readWhole(const char* path) {
    std::vector<uint8_t> data;
    if (!tessaline::ReadWholeFile(path, codecs::kMaxFileBytes, data)) data.clear();
    return data;
}

// A reason as the list keeps it: without the path a message may start with.
std::string withoutPath(const std::string& message, const char* path) {
    const std::string prefix = std::string(path) + ": ";
    return message.compare(0, prefix.size(), prefix) == 0 ? message.substr(prefix.size()) : message;
}

// An ISO media file of the HEIF family (HEIC and the like), which no reader here takes.
bool startsLikeHeif(codecs::Bytes head) {
    if (head.size() < 12 || std::memcmp(head.data() + 4, "ftyp", 4) != 0) return false;
    for (const char* brand : {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"}) {
        if (std::memcmp(head.data() + 8, brand, 4) == 0) return true;
    }
    return false;
}

// The checks every added file passes, in their order: a path, a file that opens for reading,
// an extension of a picture (code 1..) or a video (code 0); with `probe`, a file of another
// name by the signature of its first bytes, else as a possible video. A refused file gives no
// handle and says why.
struct AcceptedFile {
    FilePtr file;
    int code = 0;
    bool probed = false;  // the name said nothing: the content decided
    std::string refusal;
};

AcceptedFile acceptFile(const char* path, bool probe) {
    AcceptedFile accepted;
    if (path == nullptr || *path == '\0') {
        accepted.refusal = "no file name";
        return accepted;
    }
    struct stat st {};
    int fd = -1;
    if (const tessaline::Status opened = tessaline::OpenRegularInput(path, st, fd); !opened) {
        accepted.refusal = withoutPath(opened.message(), path);
        return accepted;
    }
    FilePtr file(fdopen(fd, "rb"));
    if (!file) {
        close(fd);
        accepted.refusal = "cannot be opened";
        return accepted;
    }
    const auto ext = lowerExtension(path);
    if (ext && !ext->empty()) {
        accepted.code = imageFormatCode(*ext);
        if (accepted.code != 0 || isVideoExtension(*ext)) {
            accepted.file = std::move(file);
            return accepted;
        }
    }
    uint8_t head[codecs::kSignatureBytes] = {};
    const size_t got = std::fread(head, 1, sizeof head, file.get());
    std::rewind(file.get());
    const codecs::Bytes bytes(head, got);
    if (startsLikeHeif(bytes)) {
        accepted.refusal = "a picture format that is not supported (HEIF)";
        return accepted;
    }
    if (!probe) {
        accepted.refusal = "not a picture or video that can be read";
        return accepted;
    }
    accepted.probed = true;
    accepted.code = 0;
    for (ImageFormat format : codecs::kDetectionOrder) {
        const codecs::FormatInfo* row = codecs::FormatByCode(static_cast<int>(format));
        if (row->signature && row->signature(bytes)) {
            accepted.code = static_cast<int>(format);
            break;
        }
    }
    accepted.file = std::move(file);
    return accepted;
}

}  // namespace

// ---- the list ----

CPictureList::Position CPictureList::FindEntryPosition(int index) {
    if (index < 0 || index >= GetEntryCount()) return m_entries.end();
    return m_entries.begin() + index;
}

PictureEntry* CPictureList::GetEntry(int index) {
    const auto pos = FindEntryPosition(index);
    return pos == m_entries.end() ? nullptr : pos->get();
}

const PictureEntry* CPictureList::GetEntry(int index) const {
    return const_cast<CPictureList*>(this)->GetEntry(index);
}

void CPictureList::RemoveEntry(int index) {
    const auto pos = FindEntryPosition(index);
    if (pos != m_entries.end()) m_entries.erase(pos);  // the entry takes its images with it
}

// Moves exchange the two owning pointers, so the entries and their thumbnails stay the same
// objects and pointers the caller holds remain valid.
void CPictureList::MoveEntryUp(int index) {
    if (index <= 0) return;
    const auto above = FindEntryPosition(index - 1);
    const auto pos = FindEntryPosition(index);
    if (above == m_entries.end() || pos == m_entries.end()) return;
    std::iter_swap(above, pos);
}

void CPictureList::MoveEntryDown(int index) {
    if (index < 0 || index >= GetEntryCount() - 1) return;
    const auto below = FindEntryPosition(index + 1);
    const auto pos = FindEntryPosition(index);
    if (below == m_entries.end() || pos == m_entries.end()) return;
    std::iter_swap(pos, below);
}

void CPictureList::MoveEntry(int from, int to) {
    const int count = GetEntryCount();
    if (from < 0 || from >= count || to < 0 || to >= count || from == to) return;
    const auto first = m_entries.begin();
    if (from < to) {
        std::rotate(first + from, first + from + 1, first + to + 1);
    } else {
        std::rotate(first + to, first + from, first + from + 1);
    }
}

std::unique_ptr<PictureEntry> CopyEntryRecord(const PictureEntry& source) {
    auto copy = std::make_unique<PictureEntry>();
    copy->nKind = source.nKind;
    copy->nWidth = source.nWidth;
    copy->nHeight = source.nHeight;
    copy->nBpp = source.nBpp;
    copy->nFrame = source.nFrame;
    copy->nNumFrames = source.nNumFrames;
    copy->szPath = source.szPath;
    copy->duration = source.duration;
    return copy;
}

void CPictureList::Rearrange(const std::vector<int>& order) {
    // The records stay where they are while their owning pointers move.
    std::vector<const PictureEntry*> records;
    for (const auto& entry : m_entries) records.push_back(entry.get());
    Entries rearranged;
    rearranged.reserve(order.size());
    std::vector<bool> taken(m_entries.size(), false);
    for (const int index : order) {
        if (index < 0 || index >= GetEntryCount()) continue;
        const size_t at = static_cast<size_t>(index);
        if (!taken[at]) {
            taken[at] = true;
            rearranged.push_back(std::move(m_entries[at]));
            continue;
        }
        rearranged.push_back(CopyEntryRecord(*records[at]));
    }
    m_entries = std::move(rearranged);
}

void CPictureList::RemoveEntries(int first, int count) {
    const int begin = std::clamp(first, 0, GetEntryCount());
    const int end = std::clamp(first + std::max(count, 0), begin, GetEntryCount());
    m_entries.erase(m_entries.begin() + begin, m_entries.begin() + end);
}

void CPictureList::ExtractEntries(int first, int count, CPictureList& into) {
    const int begin = std::clamp(first, 0, GetEntryCount());
    const int end = std::clamp(first + std::max(count, 0), begin, GetEntryCount());
    into.m_entries.insert(into.m_entries.end(), std::make_move_iterator(m_entries.begin() + begin),
                          std::make_move_iterator(m_entries.begin() + end));
    m_entries.erase(m_entries.begin() + begin, m_entries.begin() + end);
}

void CPictureList::InsertEntries(int index, CPictureList& other) {
    const int at = std::clamp(index, 0, GetEntryCount());
    m_entries.insert(m_entries.begin() + at, std::make_move_iterator(other.m_entries.begin()),
                     std::make_move_iterator(other.m_entries.end()));
    other.m_entries.clear();
}

// ---- the loader ----

int CPictureList::AddFile(const char* path, const tessaline::WorkControl* control,
                          bool probeContent) {
    m_lastError.clear();
    AcceptedFile accepted = acceptFile(path, probeContent);
    if (!accepted.file) {
        m_lastError = accepted.refusal;
        return -1;
    }
    accepted.file.reset();
    if (accepted.code != 0) return AddPictureFile(path, accepted.code, control);
    const int added = AddVideoFile(path, control);
    if (added > 0 || !accepted.probed || (control && control->StopRequested())) return added;
    // Content FFmpeg makes nothing of may still be a picture of a format without a signature.
    const std::string videoError = m_lastError;
    CxImage probe;
    if (probe.Load(path, 0)) {
        m_lastError.clear();
        return AddPictureFile(path, probe.GetType(), control);
    }
    m_lastError = videoError.rfind("damaged at the start", 0) == 0
                      ? "not a picture or video that can be read"
                      : videoError;
    return added;
}

int CPictureList::AddPictureFile(const char* path, int code,
                                 const tessaline::WorkControl* control) {
    try {
        const std::vector<uint8_t> data = readWhole(path);

        // Frame 0's decode also yields the frame count; that picture becomes entry 0 rather
        // than being decoded again. The decode results are not looked at: a file that fails
        // to decode still gets its entries, with sizes 0 and an empty thumbnail.
        // A JPEG or PNG is read straight at its thumbnail's size, chosen from its header, so
        // that a large photo is never held whole; its entry keeps the picture's own size.
        auto image = std::make_unique<CxImage>(code);
        int64_t shownWidth = -1, shownHeight = -1;
        imaging::DecodeResampled(*image, data, code,
                                 [&](long w, long h, long& width, long& height) {
                                     shownWidth = w;
                                     shownHeight = h;
                                     return ThumbnailSize(w, h, width, height);
                                 });
        if (!image->IsValid()) {
            shownWidth = shownHeight = -1;
            m_lastError =
                image->GetLastError().empty() ? "cannot decode the picture" : image->GetLastError();
        }
        int count = image->GetNumFrames();
        if (count <= 0) count = 1;

        // The frames of an animation are composed one on the other, so they are decoded in
        // one pass through the file rather than each from its start; each lasts its delay.
        std::unique_ptr<codecs::FrameSequence> animation;
        codecs::FrameTime firstDuration;
        if (count > 1) {
            animation = codecs::OpenFrameSequence(static_cast<ImageFormat>(image->GetType()), data);
            // frame 0 is at hand already
            if (animation && animation->decodeNext(nullptr)) {
                firstDuration = animation->lastDuration();
            }
        }

        // Built apart and moved on at the end, so that a failure half way appends nothing.
        Entries added;
        for (int i = 0; i < count; ++i) {
            if (control && control->StopRequested()) return 0;
            codecs::FrameTime duration = firstDuration;
            if (i > 0 && animation) {
                image = std::make_unique<CxImage>(0);
                const tessaline::Status status = animation->decodeNext(image.get());
                if (!status) image->SetLastError(status.message());
                duration = status ? animation->lastDuration() : codecs::FrameTime{};
                image->SetFrame(i);
                image->SetNumFrames(count);
            } else if (i > 0) {
                image = std::make_unique<CxImage>(0);
                image->SetFrame(i);
                image->Decode(data, code);
            }
            auto entry = std::make_unique<PictureEntry>();
            entry->nKind = EntryKind::Still;
            entry->nWidth = image->GetWidth();
            entry->nHeight = image->GetHeight();
            entry->nBpp = static_cast<int32_t>(image->GetBpp());
            entry->nFrame = image->GetFrame();
            entry->nNumFrames = image->GetNumFrames();
            entry->szPath = path;
            if (animation) entry->duration = duration;
            if (i == 0 && shownWidth >= 0) {
                // Frame 0 came in as its thumbnail already.
                entry->nWidth = static_cast<int32_t>(shownWidth);
                entry->nHeight = static_cast<int32_t>(shownHeight);
            } else {
                MakeThumbnail(*image, entry->nWidth, entry->nHeight);
            }
            entry->pThumbnail = std::move(image);
            added.push_back(std::move(entry));
        }
        // Room first: once it is there, moving the owning pointers in cannot fail.
        m_entries.reserve(m_entries.size() + added.size());
        std::move(added.begin(), added.end(), std::back_inserter(m_entries));
        return count;
    } catch (const std::bad_alloc&) {
        m_lastError = "out of memory";
        return 0;  // nothing was appended
    }
}

int CPictureList::AddFileWithoutDecoding(const char* path, bool probeContent) {
    m_lastError.clear();
    AcceptedFile accepted = acceptFile(path, probeContent);
    if (!accepted.file) {
        m_lastError = accepted.refusal;
        return -1;
    }
    FilePtr file = std::move(accepted.file);
    const int code = accepted.code;
    const codecs::FormatInfo* format = codecs::FormatByCode(code);
    // A file whose content is of a format that may hold several frames counts its frames
    // whatever its name says, so those go the whole way too; so does a file named as a GIF,
    // ICO or TIFF. A PNG, WebP or AVIF file mostly holds one picture and says in its first
    // bytes when it does not (an APNG in the chunks before its image data).
    std::vector<uint8_t> head(64 * 1024);
    head.resize(std::fread(head.data(), 1, head.size(), file.get()));
    const codecs::Bytes bytes(head.data(), head.size());
    const bool multiFrameContent = codecs::StartsLikeMultiFrameFormat(bytes);
    const bool mostlyStill = code == static_cast<int>(ImageFormat::Png) ||
                             code == static_cast<int>(ImageFormat::Webp) ||
                             code == static_cast<int>(ImageFormat::Avif);
    const bool multiFrameFormat = format && format->multiFrame && !mostlyStill;
    file.reset();
    if (code == 0 || multiFrameFormat || multiFrameContent)
        return AddFile(path, nullptr, probeContent);

    try {
        auto entry = std::make_unique<PictureEntry>();
        entry->nKind = EntryKind::Still;
        entry->szPath = path;
        Append(std::move(entry));
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int ImageFormatFromPath(const char* path) {
    if (path == nullptr || *path == '\0') return -1;
    if (!openForReading(path)) return 0;
    return ImageFormatFromName(path);
}

int ImageFormatFromName(const char* path) {
    if (path == nullptr || *path == '\0') return -1;
    const auto ext = lowerExtension(path);
    if (!ext) return -1;
    if (ext->empty()) return 0;
    const int code = imageFormatCode(*ext);
    return code != 0 ? code : -1;
}

bool ThumbnailSize(int64_t w, int64_t h, long& width, long& height) {
    if (w <= kThumbnailBound && h <= kThumbnailBound) return false;
    // The multiplication comes first and the division truncates. Done in 64 bits so that no
    // size can overflow; every size the readers and the video source deliver gives the same
    // result as 32-bit arithmetic.
    int64_t newWidth = kThumbnailBound;
    int64_t newHeight = kThumbnailBound;
    if (w < h) {
        newWidth = w * kThumbnailBound / h;
    } else {
        newHeight = h * kThumbnailBound / w;
    }
    // A very thin picture would shrink to 0 on one side: Resample refuses that and the
    // thumbnail keeps the picture's own size.
    if (newWidth <= 0 || newHeight <= 0) return false;
    width = static_cast<long>(newWidth);
    height = static_cast<long>(newHeight);
    return true;
}

void MakeThumbnail(CxImage& image, int32_t w, int32_t h) {
    long width = 0, height = 0;
    if (ThumbnailSize(w, h, width, height)) image.Resample(width, height, 1, nullptr);
}
