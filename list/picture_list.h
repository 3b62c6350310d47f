// SPDX-License-Identifier: GPL-2.0-or-later
// The ordered list of frames the user builds, and the loader that fills it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/codecs/frame_sequence.h"
#include "imaging/ximage.h"
#include "platform/work_control.h"

enum class EntryKind : int32_t {
    Still = 0,       // a frame of an image file, decoded again whenever it is needed
    VideoFrame = 1,  // a frame of a video file, read through CVideoFrameSource
};

// One frame of one file.
struct PictureEntry {
    EntryKind nKind = EntryKind::Still;
    int32_t nWidth = 0;  // as decoded when the entry was made; 0 when decoding failed
    int32_t nHeight = 0;
    int32_t nBpp = 0;        // 1, 4, 8 or 24; 0 when decoding failed
    int32_t nFrame = 0;      // index of this frame within its file
    int32_t nNumFrames = 0;  // 0 for single-image formats, else the file's frame count
    std::string szPath;      // UTF-8, as handed to the loader
    // How long the frame is on screen in its source: an animation frame's delay, a video
    // frame's time to the next; unknown (den 0) for a still picture.
    codecs::FrameTime duration;
    std::unique_ptr<CxImage> pThumbnail;    // at most 160 pixels on its longer side
    std::unique_ptr<CxImage> pSecondImage;  // never set; freed like the thumbnail
};

// A copy of an entry's record for a second place in the list: what it shows and where it
// comes from, without its pictures.
std::unique_ptr<PictureEntry> CopyEntryRecord(const PictureEntry& source);

// Entries are held through owning pointers, so an entry and its thumbnail keep their address
// while the list changes around them: moves exchange the pointers, never the records.
class CPictureList final {
  public:
    CPictureList() = default;
    CPictureList(const CPictureList&) = delete;
    CPictureList& operator=(const CPictureList&) = delete;
    ~CPictureList() = default;

    int GetEntryCount() const { return static_cast<int>(m_entries.size()); }
    PictureEntry* GetEntry(int index);
    const PictureEntry* GetEntry(int index) const;
    void RemoveEntry(int index);
    void MoveEntryUp(int index);
    void MoveEntryDown(int index);
    // Moves entry `from` to position `to` (both 0..count-1); the entries between shift by one.
    void MoveEntry(int from, int to);
    // Makes the list the entries `order` names, in that order, each as often as it is named
    // (indices outside the list are left out); repeated entries share their file and frame,
    // and only the first keeps the thumbnail.
    void Rearrange(const std::vector<int>& order);
    // Removes `count` entries from `first` on (clipped to the list).
    void RemoveEntries(int first, int count);
    // Appends an entry made elsewhere (a front end's copy of one, for a second place).
    void AppendEntry(std::unique_ptr<PictureEntry> entry) {
        if (entry) m_entries.push_back(std::move(entry));
    }
    // Moves every entry of `other` into this list before entry `index` (at the end when index
    // is the count or beyond); `other` is left empty. Lets a front end read files into lists
    // of their own, on other threads, and splice them in where and when it wants.
    void InsertEntries(int index, CPictureList& other);
    // Moves `count` entries from `first` on (clipped to the list) to the end of `into`, kept
    // as they are: the reverse of InsertEntries, for a front end that can put them back.
    void ExtractEntries(int first, int count, CPictureList& into);

    // Appends one entry per frame of the file and returns how many; -1 when refused
    // (empty path, unreadable file, no or unknown extension). Video files go to AddVideoFile.
    // A stop requested through `control` (may be null) ends the reading of an animation or a
    // video early: nothing of the file is added and 0 is returned. `control` also hears how
    // many frames a video's scan has counted. With `probeContent` a file whose extension is
    // no picture's or video's is read by what its content is.
    int AddFile(const char* path, const tessaline::WorkControl* control = nullptr,
                bool probeContent = false);
    // For front ends that show no thumbnails (the command line): appends the same entries as
    // AddFile and returns the same count, but a file that can hold only one picture is not
    // decoded: its entry keeps size and depth 0 and has no thumbnail. Such a file gives one
    // entry whether or not it decodes, and the render decodes it anyway, so the output is
    // the same with half the decoding. Anything that may hold several frames goes to AddFile.
    int AddFileWithoutDecoding(const char* path, bool probeContent = false);
    // Appends one entry per frame of a video; returns the frame count (0: nothing added).
    int AddVideoFile(const char* path, const tessaline::WorkControl* control = nullptr);
    // Makes the missing thumbnail of a video entry; always 1.
    int MakeVideoThumbnail(int index);
    // Why the file the last Add call was given could not be read, or a picture in it could
    // not be decoded (its entry then has size 0): "no video stream", "its video is ...,
    // which the installed FFmpeg cannot decode", "damaged at the start: ...", "a picture
    // format that is not supported (...)"; empty when it was read.
    const std::string& GetLastAddError() const { return m_lastError; }

  private:
    // The picture branch of AddFile: the file is read as format `code`.
    int AddPictureFile(const char* path, int code, const tessaline::WorkControl* control);
    using Entries = std::vector<std::unique_ptr<PictureEntry>>;
    using Position = Entries::iterator;
    Position FindEntryPosition(int index);  // end() when there is none
    void Append(std::unique_ptr<PictureEntry> entry) { m_entries.push_back(std::move(entry)); }

    Entries m_entries;
    std::string m_lastError;
};

// The kit's format code for a still file at conversion time: 1..10, 0 (detect) or -1.
int ImageFormatFromPath(const char* path);
// The same from the name alone, without looking at the file: 1..10 for a picture extension,
// 0 for an empty one, -1 for none or another. For callers about to open the file anyway.
int ImageFormatFromName(const char* path);

// The thumbnail MakeVideoThumbnail makes for frame `frame` of the video at `path`, whose frame
// 0 is `width` x `height`, without touching any list: for a front end that makes it on a
// thread of its own from a copy of the entry's fields. Empty when the frame cannot be read.
CxImage MakeVideoFrameThumbnail(const std::string& path, int32_t frame, int32_t width,
                                int32_t height);

// Reduces a picture in place so that its longer side is at most 160 pixels, computing the
// new size from width w and height h (for video frames, those of frame 0).
void MakeThumbnail(CxImage& image, int32_t w, int32_t h);
// The size MakeThumbnail resamples a w x h picture to; false when it keeps it as it is.
bool ThumbnailSize(int64_t w, int64_t h, long& width, long& height);
