// SPDX-License-Identifier: GPL-2.0-or-later
// Video frames through FFmpeg: one open decoder per distinct path for the life of the cache,
// and short-lived CVideoFrameSource handles over it.
//
// Any thread may use the cache and its sources at the same time (the desktop's readers, its
// thumbnails, the render). The one rule: a decoder is only used while its record's lock is
// held, and CVideoFrameSource takes that lock for every call that reaches the decoder (the
// opening included), so callers lock nothing. Two videos are read at once; one video is read
// by one caller at a time, each frame request whole, so a reader going through the frames in
// order (a render) keeps the decoder's place from one frame to the next.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/status.h"
#include "platform/work_control.h"

class CxImage;
class VideoDecoder;  // the FFmpeg decoder behind a record (video/video_decoder.h)
namespace video {
struct Picture;
}

struct VideoSourceRecord {
    std::string szPath;  // exactly as opened; the cache key
    std::unique_ptr<VideoDecoder> pDetector;
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    double dFrameRate = 0;
    int32_t nFrameCount = 0;
    // Held by whoever uses pDetector: the opening and every frame request. The facts above
    // do not change once the record is opened.
    std::mutex decoderLock;

    VideoSourceRecord();
    ~VideoSourceRecord();
};

class VideoSourceCache final {
  public:
    VideoSourceCache();
    VideoSourceCache(const VideoSourceCache&) = delete;
    VideoSourceCache& operator=(const VideoSourceCache&) = delete;
    ~VideoSourceCache();

    // The opened record of `path` (exact, case-sensitive), or null.
    VideoSourceRecord* FindRecord(const char* path);
    // Adds an opened record (its decoder in place); one of a path already held is dropped.
    void AddRecord(std::unique_ptr<VideoSourceRecord> record);
    // The opened records.
    int GetRecordCount() const;

    // The record of `path`, opened or not, made (not opened) when there is none: an opening
    // takes its lock, so that a second caller of the same path waits for the first one's
    // decoder rather than open the file again. A record whose opening failed stays unopened
    // and the next caller tries again; the list only grows.
    VideoSourceRecord& RecordFor(const char* path);

    // Holds the decoder of the opened `path` as a frame request does, so that others' requests
    // wait until the lock is let go (for tests that need a read to wait); an empty lock when
    // the path is not open.
    std::unique_lock<std::mutex> HoldDecoder(const char* path);

    // Caps the packet scan of the decoders opened for this cache from now on at `frames`
    // (0: the normal cap), so that tests reach the count and numbering used for files too
    // long to scan with short ones.
    void SetScanLimit(int64_t frames) { m_scanLimit = frames; }
    int64_t GetScanLimit() const { return m_scanLimit; }

  private:
    friend class CVideoFrameSource;
    // Puts an opened decoder in its record, which the caller holds by its decoder lock.
    void Publish(VideoSourceRecord& record, std::unique_ptr<VideoDecoder> decoder);

    // The list itself: its records are added under it and never removed before the end.
    mutable std::mutex m_listLock;
    std::list<std::unique_ptr<VideoSourceRecord>> m_records;
    std::atomic<int64_t> m_scanLimit{0};
};

// The application-wide cache. The application object installs it at start-up and removes it
// at shutdown; tests install their own. The front ends and the picture list reach it through
// here, from any thread; CVideoFrameSource::Open(path) is Open(path, GetAppVideoSourceCache()).
VideoSourceCache* GetAppVideoSourceCache();
void SetAppVideoSourceCache(VideoSourceCache* cache);

// HRESULT-style results of Open.
inline constexpr long kVideoOk = 0;
inline constexpr long kVideoCannotOpen = static_cast<long>(0x80004005);     // E_FAIL
inline constexpr long kVideoNoVideoStream = static_cast<long>(0x80040200);  // no video

class CVideoFrameSource final {
  public:
    CVideoFrameSource() = default;
    ~CVideoFrameSource() = default;

    // Takes the record of `path` from `cache`, opening the file and adding a record when there
    // is none (see VideoDecoder::open for the codes; kNotThisFormat: no video stream). Fails
    // without a cache. After a failure the source has no frames. `control` (may be null) can
    // stop the opening of a file not in the cache yet (kCancelled; nothing is added to the
    // cache) and hears how many frames its scan has counted.
    tessaline::Status Attach(const char* path, VideoSourceCache* cache,
                             const tessaline::WorkControl* control = nullptr);
    // Attach as an HRESULT-style result: kVideoOk, kVideoNoVideoStream for a file without a
    // video stream, kVideoCannotOpen for every other failure.
    long Open(const char* path, VideoSourceCache* cache);
    long Open(const char* path) { return Open(path, GetAppVideoSourceCache()); }
    int GetFrameCount() const { return m_nFrameCount; }
    int32_t GetWidth() const { return m_nWidth; }
    int32_t GetHeight() const { return m_nHeight; }
    double GetFrameRate() const { return m_dFrameRate; }
    // Frame `index` (presentation order) as a packed 24-bit bottom-up DIB at the stream's own
    // size: BITMAPINFOHEADER, then rows padded to 4 bytes. Returns the size, 0 on failure
    // (nothing handed out).
    int GetFrameDib(int index, std::vector<uint8_t>& buffer);
    // Frame `index` as decoded, for the caller to convert (video::FrameConverter), which it
    // may do on another thread while this source goes on. False when it cannot be had.
    bool GetFramePicture(int index, video::Picture& picture);
    // Frame `index` as a 24-bit picture at the stream's size as shown; false, with `image`
    // emptied, on failure.
    bool GetFrameImage(int index, CxImage& image);

  private:
    VideoDecoder* m_pDetector = nullptr;   // borrowed from the cache
    std::mutex* m_pDecoderLock = nullptr;  // its record's
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    double m_dFrameRate = 0;
    int32_t m_nFrameCount = 0;
};
