// SPDX-License-Identifier: GPL-2.0-or-later
#include "video/video_source.h"

#include <cstring>

extern "C" {
#include <libavutil/log.h>
}

#include "imaging/ximage.h"
#include "video/video_decoder.h"

VideoSourceRecord::VideoSourceRecord() = default;
VideoSourceRecord::~VideoSourceRecord() = default;

VideoSourceCache::VideoSourceCache() {
    // The program shows no log; damaged files would otherwise fill the terminal of the
    // command-line front end with decoder complaints. A level someone chose stays.
    if (av_log_get_level() == AV_LOG_INFO) av_log_set_level(AV_LOG_FATAL);
}

// Records (and their decoders) go in the order they were added, as the cache promises.
VideoSourceCache::~VideoSourceCache() {
    while (!m_records.empty()) m_records.pop_front();
}

namespace {
VideoSourceCache* g_cache = nullptr;
}

VideoSourceCache* GetAppVideoSourceCache() {
    return g_cache;
}
void SetAppVideoSourceCache(VideoSourceCache* cache) {
    g_cache = cache;
}

VideoSourceRecord* VideoSourceCache::FindRecord(const char* path) {
    if (!path) return nullptr;
    for (const auto& record : m_records) {
        if (record->szPath == path) return record.get();
    }
    return nullptr;
}

void VideoSourceCache::AddRecord(std::unique_ptr<VideoSourceRecord> record) {
    if (record) m_records.push_back(std::move(record));
}

tessaline::Status CVideoFrameSource::Attach(const char* path, VideoSourceCache* cache,
                                            const tessaline::WorkControl* control) {
    m_pDetector = nullptr;
    m_nWidth = 0;
    m_nHeight = 0;
    m_dFrameRate = 0;
    m_nFrameCount = 0;
    if (!cache) return tessaline::Status(tessaline::ErrorCode::kIo, "video: no decoder cache");
    if (!path || !*path) return tessaline::Status(tessaline::ErrorCode::kIo, "video: no file name");

    VideoSourceRecord* record = cache->FindRecord(path);
    if (!record) {
        std::unique_ptr<VideoDecoder> decoder;
        tessaline::Status status =
            VideoDecoder::open(path, decoder, cache->GetScanLimit(), control);
        if (!status.ok()) return status;
        auto fresh = std::make_unique<VideoSourceRecord>();
        fresh->szPath = path;
        fresh->nWidth = decoder->width();
        fresh->nHeight = decoder->height();
        fresh->dFrameRate = decoder->frameRate();
        fresh->nFrameCount = decoder->frameCount();
        fresh->pDetector = std::move(decoder);
        record = fresh.get();
        cache->AddRecord(std::move(fresh));
    }
    m_pDetector = record->pDetector.get();
    m_nWidth = record->nWidth;
    m_nHeight = record->nHeight;
    m_dFrameRate = record->dFrameRate;
    m_nFrameCount = record->nFrameCount;
    return tessaline::Status::Ok();
}

long CVideoFrameSource::Open(const char* path, VideoSourceCache* cache) {
    const tessaline::Status status = Attach(path, cache);
    if (status.ok()) return kVideoOk;
    return status.code() == tessaline::ErrorCode::kNotThisFormat ? kVideoNoVideoStream
                                                                 : kVideoCannotOpen;
}

int CVideoFrameSource::GetFrameDib(int index, std::vector<uint8_t>& buffer) {
    buffer.clear();
    if (!m_pDetector) return 0;
    return m_pDetector->frameDib(index, buffer);
}

bool CVideoFrameSource::GetFramePicture(int index, video::Picture& picture) {
    picture = video::Picture{};
    return m_pDetector && m_pDetector->picture(index, picture);
}

bool CVideoFrameSource::GetFrameImage(int index, CxImage& image) {
    if (m_pDetector) return m_pDetector->frameImage(index, image);
    image.Destroy();
    return false;
}
