// SPDX-License-Identifier: GPL-2.0-or-later
// Shared helpers of the video tests: a scratch folder, clips made by the ffmpeg program, and
// ffmpeg's own decoding of them as the reference.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imaging/ximage.h"
#include "support/command.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "video/video_source.h"

namespace videotest {

// A fresh folder under the system's temporary folder, removed with everything in it.
using TempDir = testsupport::TempDir;

using testsupport::readFile;
using testsupport::runCommand;
using testsupport::runQuietly;
using testsupport::shellQuote;
using testsupport::writeFile;

// Makes `out` with ffmpeg from the lavfi test pattern: `size` like "64x48", `seconds` of
// video at `rate`, then `codecArgs` (codec, B-frames, container options).
inline bool makeClip(const std::string& out, const std::string& size, double seconds, int rate,
                     const std::string& codecArgs) {
    const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=" + size +
                                ":rate=" + std::to_string(rate) +
                                ":duration=" + std::to_string(seconds) + " " + codecArgs + " " +
                                shellQuote(out);
    return runQuietly(command) == 0;
}

// Every frame ffmpeg decodes from `clip`, in its own output order, as top-down BGR rows.
struct ReferenceFrames {
    int width = 0;
    int height = 0;
    std::vector<std::vector<uint8_t>> frames;
};

inline ReferenceFrames decodeWithFfmpeg(const std::string& clip, int width, int height,
                                        const std::string& scratch) {
    ReferenceFrames ref;
    ref.width = width;
    ref.height = height;
    if (runQuietly("ffmpeg -nostdin -v error -y -i " + shellQuote(clip) +
                   " -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt bgr24 " +
                   shellQuote(scratch)) != 0) {
        return ref;
    }
    const std::vector<uint8_t> all = readFile(scratch);
    const size_t frameBytes = static_cast<size_t>(width) * height * 3;
    for (size_t at = 0; frameBytes > 0 && at + frameBytes <= all.size(); at += frameBytes) {
        ref.frames.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(at),
                                all.begin() + static_cast<std::ptrdiff_t>(at + frameBytes));
    }
    return ref;
}

// The frame count ffprobe reads by decoding the whole first video stream.
inline int ffprobeFrameCount(const std::string& clip) {
    const std::string command =
        "ffprobe -v error -select_streams v:0 -count_frames "
        "-show_entries stream=nb_read_frames -of csv=p=0 " +
        shellQuote(clip);
    const testsupport::CommandResult r = runCommand(command);
    if (r.output.empty()) return -1;
    return std::atoi(r.output.c_str());
}

// The DIB's rows turned top-down and stripped of their padding, to compare with ffmpeg.
inline std::vector<uint8_t> topDownRows(const std::vector<uint8_t>& dib, int width, int height) {
    std::vector<uint8_t> rows;
    const size_t stride = imaging::rowStride(static_cast<uint64_t>(width), 24);
    if (dib.size() < sizeof(BITMAPINFOHEADER) + stride * height) return rows;
    rows.reserve(static_cast<size_t>(width) * height * 3);
    for (int y = height - 1; y >= 0; --y) {
        const uint8_t* row = dib.data() + sizeof(BITMAPINFOHEADER) + stride * y;
        rows.insert(rows.end(), row, row + width * 3);
    }
    return rows;
}

// Mean absolute difference of two equally sized byte runs; a large value when sizes differ.
inline double meanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 1e9;
    uint64_t sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
    return static_cast<double>(sum) / static_cast<double>(a.size());
}

// Writes the display matrix of the first track of a MOV file in place.
inline bool setDisplayMatrix(std::vector<uint8_t>& mov, const std::array<int, 4>& turn) {
    static const char kTag[] = "tkhd";
    auto at = std::search(mov.begin(), mov.end(), kTag, kTag + 4);
    if (at == mov.end()) return false;
    const size_t tag = static_cast<size_t>(at - mov.begin());
    const size_t version = tag + 4;
    // version and flags, the times, track and duration, reserved, layer, group and volume
    const size_t matrix = version + 4 + (mov[version] == 1 ? 32 : 20) + 8 + 8;
    if (matrix + 36 > mov.size()) return false;
    const int32_t values[9] = {
        turn[0] * 65536, turn[1] * 65536, 0, turn[2] * 65536, turn[3] * 65536, 0, 0, 0, 1 << 30};
    for (int i = 0; i < 9; ++i) {
        const auto v = static_cast<uint32_t>(values[i]);
        for (int b = 0; b < 4; ++b)
            mov[matrix + 4 * i + b] = static_cast<uint8_t>(v >> (24 - 8 * b));
    }
    return true;
}

// Installs a fresh application cache for the life of a test and removes it afterwards.
class ScopedCache {
  public:
    ScopedCache() : m_cache(std::make_unique<VideoSourceCache>()) {
        m_previous = GetAppVideoSourceCache();
        SetAppVideoSourceCache(m_cache.get());
    }
    ~ScopedCache() { SetAppVideoSourceCache(m_previous); }
    ScopedCache(const ScopedCache&) = delete;
    ScopedCache& operator=(const ScopedCache&) = delete;
    VideoSourceCache& get() { return *m_cache; }

  private:
    std::unique_ptr<VideoSourceCache> m_cache;
    VideoSourceCache* m_previous = nullptr;
};

}  // namespace videotest
