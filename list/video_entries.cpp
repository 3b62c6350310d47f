// SPDX-License-Identifier: GPL-2.0-or-later
// The video branch of the loader: one entry per frame, thumbnails made lazily.
#include <vector>

#include "list/picture_list.h"
#include "video/video_decoder.h"
#include "video/video_source.h"

namespace {

// A frame as a picture; empty when the frame could not be read.
CxImage frameImage(CVideoFrameSource& source, int frame) {
    CxImage image(0);
    source.GetFrameImage(frame, image);
    return image;
}

// Why a video cannot be read, as the list says it: without the decoder's prefix, and with
// the kind of failure first.
std::string videoRefusal(const tessaline::Status& status, const char* path) {
    std::string why = status.message();
    const std::string prefix = std::string("video: ") + path + ": ";
    if (why.compare(0, prefix.size(), prefix) == 0) {
        why.erase(0, prefix.size());
    } else if (why.compare(0, 7, "video: ") == 0) {
        why.erase(0, 7);
    }
    if (status.code() == tessaline::ErrorCode::kDamaged) return "damaged at the start: " + why;
    return why;
}

}  // namespace

int CPictureList::AddVideoFile(const char* path, const tessaline::WorkControl* control) {
    m_lastError.clear();
    if (!path) return 0;
    VideoSourceCache* cache = GetAppVideoSourceCache();
    CVideoFrameSource source;
    if (const tessaline::Status attached = source.Attach(path, cache, control); !attached) {
        m_lastError = videoRefusal(attached, path);
        return 0;
    }
    const int count = source.GetFrameCount();
    if (count <= 0) {
        m_lastError = "damaged at the start: no frame can be decoded";
        return count;
    }
    // Each frame lasts until the next one's time, as the decoder's scan found them.
    const VideoSourceRecord* record = cache ? cache->FindRecord(path) : nullptr;
    const VideoDecoder* decoder = record ? record->pDetector.get() : nullptr;

    // Only frame 0 is decoded now; its size stands for every frame of the file.
    CxImage first = frameImage(source, 0);
    const int32_t width = first.GetWidth();
    const int32_t height = first.GetHeight();
    const int32_t bpp = static_cast<int32_t>(first.GetBpp());
    for (int i = 0; i < count; ++i) {
        auto entry = std::make_unique<PictureEntry>();
        entry->nKind = EntryKind::VideoFrame;
        entry->nWidth = width;
        entry->nHeight = height;
        entry->nBpp = bpp;
        entry->nFrame = i;
        entry->nNumFrames = count;
        entry->szPath = path;
        if (decoder) entry->duration = decoder->frameDuration(i);
        if (i == 0) {
            MakeThumbnail(first, width, height);
            entry->pThumbnail = std::make_unique<CxImage>(std::move(first));
        }
        Append(std::move(entry));
    }
    return count;
}

int CPictureList::MakeVideoThumbnail(int index) {
    PictureEntry* entry = GetEntry(index);
    if (!entry || entry->nKind != EntryKind::VideoFrame || entry->pThumbnail) return 1;
    entry->pThumbnail = std::make_unique<CxImage>(
        MakeVideoFrameThumbnail(entry->szPath, entry->nFrame, entry->nWidth, entry->nHeight));
    entry->pSecondImage.reset();
    return 1;
}

CxImage MakeVideoFrameThumbnail(const std::string& path, int32_t frame, int32_t width,
                                int32_t height) {
    CVideoFrameSource source;
    source.Open(path.c_str());
    CxImage image = frameImage(source, frame);
    // Frame 0's size, as stored, decides the thumbnail's size for every frame of the file.
    MakeThumbnail(image, width, height);
    return image;
}
