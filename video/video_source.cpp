#include "video/video_source.h"

class VideoDecoder {};

VideoSourceRecord::VideoSourceRecord() = default;
VideoSourceRecord::~VideoSourceRecord() = default;
VideoSourceCache::VideoSourceCache() = default;
VideoSourceCache::~VideoSourceCache() = default;

namespace {
VideoSourceCache* g_cache = nullptr;
}

VideoSourceCache* GetAppVideoSourceCache() { return g_cache; }
void SetAppVideoSourceCache(VideoSourceCache* cache) { g_cache = cache; }

VideoSourceRecord* VideoSourceCache::FindRecord(const char*) { return nullptr; }
void VideoSourceCache::AddRecord(std::unique_ptr<VideoSourceRecord> record) {
    m_records.push_back(std::move(record));
}

long CVideoFrameSource::Open(const char*) { return kVideoCannotOpen; }
int CVideoFrameSource::GetFrameDib(int, std::vector<uint8_t>&) { return 0; }
