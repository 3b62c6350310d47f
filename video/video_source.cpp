// SPDX-License-Identifier: GPL-2.0-or-later
#include "video/video_source.h"

#include <cstring>

extern "C" {
#include <libavutil/log.h>
}

#include "imaging/ximage.h"
#include "video/video_decoder.h"

// Keeps one decoder per path in a shared list and lends it to short-lived frame sources. Attach
// gets or makes the path's record, opens the file under that record's decoder lock if needed,
// copies the size, rate and count, and borrows the decoder; later frame requests lock the same
// mutex around each decoder call. The list lock covers only searching, appending and publishing,
// so a slow opening does not block other paths. Where both locks are needed, the decoder lock is
// taken first.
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
std::atomic<VideoSourceCache*> g_cache{nullptr};

// A set decoder pointer is the only mark of an opened record, so read it under the list lock or
// the record's decoder lock.
bool isOpened(const VideoSourceRecord& record) {
    return record.pDetector != nullptr;
}
}  // namespace

VideoSourceCache* GetAppVideoSourceCache() {
    return g_cache.load(std::memory_order_acquire);
}
void SetAppVideoSourceCache(VideoSourceCache* cache) {
    // The release store pairs with the acquire load in the getter, so a thread that sees the
    // pointer also sees the cache fully built. Ownership stays with the caller.
    g_cache.store(cache, std::memory_order_release);
}

// A record's decoder is put in place under both its own lock and the list's, so that a reader
// holding either one sees it whole.
VideoSourceRecord* VideoSourceCache::FindRecord(const char* path) {
    if (!path) return nullptr;
    std::lock_guard<std::mutex> list(m_listLock);
    for (const auto& record : m_records) {
        if (record->szPath == path) return isOpened(*record) ? record.get() : nullptr;
    }
    return nullptr;
}

void VideoSourceCache::AddRecord(std::unique_ptr<VideoSourceRecord> record) {
    if (!record || !isOpened(*record)) return;
    std::lock_guard<std::mutex> list(m_listLock);
    for (const auto& held : m_records) {
        if (held->szPath == record->szPath) return;
    }
    m_records.push_back(std::move(record));
}

int VideoSourceCache::GetRecordCount() const {
    std::lock_guard<std::mutex> list(m_listLock);
    int count = 0;
    // Records whose opening failed or is still running stay in the list but are not counted: three
    // records with one unopened give 2.
    for (const auto& record : m_records) count += isOpened(*record) ? 1 : 0;
    return count;
}

VideoSourceRecord& VideoSourceCache::RecordFor(const char* path) {
    std::lock_guard<std::mutex> list(m_listLock);
    for (const auto& record : m_records) {
        if (record->szPath == path) return *record;
    }
    auto fresh = std::make_unique<VideoSourceRecord>();
    fresh->szPath = path;
    m_records.push_back(std::move(fresh));
    // The reference outlives the list lock because the list holds pointers and drops records only
    // when the cache is destroyed.
    return *m_records.back();
}

void VideoSourceCache::Publish(VideoSourceRecord& record, std::unique_ptr<VideoDecoder> decoder) {
    std::lock_guard<std::mutex> list(m_listLock);
    record.pDetector = std::move(decoder);
}

std::unique_lock<std::mutex> VideoSourceCache::HoldDecoder(const char* path) {
    VideoSourceRecord* record = FindRecord(path);
    if (!record) return {};
    // FindRecord has let go of the list lock by now; waiting here with it held could deadlock
    // against Publish, which takes it with the decoder lock held.
    return std::unique_lock<std::mutex>(record->decoderLock);
}

tessaline::Status CVideoFrameSource::Attach(const char* path, VideoSourceCache* cache,
                                            const tessaline::WorkControl* control) {
    m_pDetector = nullptr;
    m_pDecoderLock = nullptr;
    m_nWidth = 0;
    m_nHeight = 0;
    m_dFrameRate = 0;
    m_nFrameCount = 0;
    if (!cache) return tessaline::Status(tessaline::ErrorCode::kIo, "video: no decoder cache");
    if (!path || !*path) return tessaline::Status(tessaline::ErrorCode::kIo, "video: no file name");

    VideoSourceRecord& record = cache->RecordFor(path);
    std::lock_guard<std::mutex> use(record.decoderLock);
    // A caller that waited for another's opening finds the decoder in place here and skips its
    // own.
    if (!isOpened(record)) {
        std::unique_ptr<VideoDecoder> decoder;
        tessaline::Status status =
            VideoDecoder::open(path, decoder, cache->GetScanLimit(), control);
        if (!status.ok()) return status;
        // These are filled in before Publish, because FindRecord hands the record out as soon as
        // the decoder is set.
        record.nWidth = decoder->width();
        record.nHeight = decoder->height();
        record.dFrameRate = decoder->frameRate();
        record.nFrameCount = decoder->frameCount();
        cache->Publish(record, std::move(decoder));
    }
    // Both pointers are borrowed and set together, so the frame calls test only the first; the
    // cache must outlive this source.
    m_pDetector = record.pDetector.get();
    m_pDecoderLock = &record.decoderLock;
    m_nWidth = record.nWidth;
    m_nHeight = record.nHeight;
    m_dFrameRate = record.dFrameRate;
    m_nFrameCount = record.nFrameCount;
    return tessaline::Status::Ok();
}

long CVideoFrameSource::Open(const char* path, VideoSourceCache* cache) {
    const tessaline::Status status = Attach(path, cache);
    if (status.ok()) return kVideoOk;
    // Every other code, a cancelled opening included, becomes the general failure.
    return status.code() == tessaline::ErrorCode::kNotThisFormat ? kVideoNoVideoStream
                                                                 : kVideoCannotOpen;
}

int CVideoFrameSource::GetFrameDib(int index, std::vector<uint8_t>& buffer) {
    buffer.clear();
    if (!m_pDetector) return 0;
    std::lock_guard<std::mutex> use(*m_pDecoderLock);
    return m_pDetector->frameDib(index, buffer);
}

bool CVideoFrameSource::GetFramePicture(int index, video::Picture& picture) {
    picture = video::Picture{};
    if (!m_pDetector) return false;
    std::lock_guard<std::mutex> use(*m_pDecoderLock);
    return m_pDetector->picture(index, picture);
}

bool CVideoFrameSource::GetFrameImage(int index, CxImage& image) {
    if (m_pDetector) {
        std::lock_guard<std::mutex> use(*m_pDecoderLock);
        return m_pDetector->frameImage(index, image);
    }
    image.Destroy();
    return false;
}
