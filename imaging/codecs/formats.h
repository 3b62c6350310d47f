// SPDX-License-Identifier: GPL-2.0-or-later
// The one place that knows the kinds of file the engine takes: for each, its format code, its
// file extensions, the first bytes its files start with, its reader and writer, and whether
// one file may hold several frames. The loader, the folder listing, the desktop program's
// file dialog and the picture kit's Decode and Encode all ask this table.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "imaging/codecs/codec.h"

namespace codecs {

enum class MediaKind { Picture, Video };

using Reader = tessaline::Status (*)(Bytes data, int32_t frame, CxImage& image);
using Writer = tessaline::Status (*)(const CxImage& image, std::vector<uint8_t>& out);
// True when `head` (the first bytes of a file, kSignatureBytes of them when the file is that
// long) may start a file of the format: never false for a file the format's reader takes. A
// head shorter than four bytes matches nothing.
using Signature = bool (*)(Bytes head);
inline constexpr size_t kSignatureBytes = 64;

bool StartsLikeBmp(Bytes head);
bool StartsLikeGif(Bytes head);
bool StartsLikeJpg(Bytes head);
bool StartsLikePng(Bytes head);
bool StartsLikeIco(Bytes head);
bool StartsLikeTif(Bytes head);
bool StartsLikePcx(Bytes head);
bool StartsLikeMetafile(Bytes head);
bool StartsLikeWebp(Bytes head);
bool StartsLikeAvif(Bytes head);

struct FormatInfo {
    ImageFormat format;  // Unknown for videos, which the picture kit does not read
    MediaKind kind;
    // Lower case, without the dot, one space between two: "jpg jpeg".
    std::string_view extensions;
    Signature signature;  // nullptr: the format has no fixed first bytes
    // Place in the order content is tried when a file's format is not known (1 first); 0
    // for videos. Formats with weak signatures or none come late.
    int detectionRank;
    Reader read;      // nullptr for videos
    Writer write;     // nullptr when pictures are not saved in the format
    bool multiFrame;  // a file may hold several frames
};

// Pictures in format-code order, then videos: the order of the file dialog's patterns.
inline constexpr std::array<FormatInfo, 13> kFormats{{
    {ImageFormat::Bmp, MediaKind::Picture, "bmp", StartsLikeBmp, 1, ReadBmp, WriteBmp, false},
    {ImageFormat::Gif, MediaKind::Picture, "gif", StartsLikeGif, 4, ReadGif, WriteGif, true},
    {ImageFormat::Jpg, MediaKind::Picture, "jpg jpeg", StartsLikeJpg, 2, ReadJpg, WriteJpg, false},
    {ImageFormat::Png, MediaKind::Picture, "png apng", StartsLikePng, 5, ReadPng, WritePng, true},
    {ImageFormat::Ico, MediaKind::Picture, "ico", StartsLikeIco, 3, ReadIco, WriteIco, true},
    {ImageFormat::Tif, MediaKind::Picture, "tif tiff", StartsLikeTif, 6, ReadTif, nullptr, true},
    {ImageFormat::Tga, MediaKind::Picture, "tga", nullptr, 9, ReadTga, WriteTga, false},
    {ImageFormat::Pcx, MediaKind::Picture, "pcx", StartsLikePcx, 10, ReadPcx, nullptr, false},
    {ImageFormat::Wbmp, MediaKind::Picture, "wbmp", nullptr, 11, ReadWbmp, nullptr, false},
    {ImageFormat::Wmf, MediaKind::Picture, "wmf emf", StartsLikeMetafile, 12, ReadWmf, nullptr,
     false},
    {ImageFormat::Webp, MediaKind::Picture, "webp", StartsLikeWebp, 7, ReadWebp, nullptr, true},
    {ImageFormat::Avif, MediaKind::Picture, "avif avifs", StartsLikeAvif, 8, ReadAvif, nullptr,
     true},
    // Every container FFmpeg's demuxers read video from under these names.
    {ImageFormat::Unknown, MediaKind::Video,
     "mpg avi mov mp4 m4v mkv webm mpeg mpe m1v m2v vob ts m2ts mts m2t ogv 3gp 3g2 flv f4v "
     "wmv asf qt dv mxf nut y4m divx rm rmvb",
     nullptr, 0, nullptr, nullptr, true},
}};

// Calls `f` with each extension of `row`, in order.
template <typename F>
constexpr void ForEachExtension(const FormatInfo& row, F&& f) {
    std::string_view rest = row.extensions;
    while (!rest.empty()) {
        const size_t space = rest.find(' ');
        f(rest.substr(0, space));
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    }
}

// The row of a picture format code (1..10); nullptr for any other value.
constexpr const FormatInfo* FormatByCode(int code) {
    for (const FormatInfo& row : kFormats) {
        if (row.kind == MediaKind::Picture && static_cast<int>(row.format) == code) return &row;
    }
    return nullptr;
}

// The row whose extensions hold `extension` (lower case, no dot); nullptr for none.
constexpr const FormatInfo* FormatByExtension(std::string_view extension) {
    if (extension.empty()) return nullptr;
    for (const FormatInfo& row : kFormats) {
        bool found = false;
        ForEachExtension(row, [&](std::string_view own) { found = found || own == extension; });
        if (found) return &row;
    }
    return nullptr;
}

inline constexpr size_t kPictureFormatCount =
    static_cast<size_t>(std::count_if(kFormats.begin(), kFormats.end(), [](const FormatInfo& row) {
        return row.kind == MediaKind::Picture;
    }));

// The picture formats in the order content is tried.
inline constexpr std::array<ImageFormat, kPictureFormatCount> kDetectionOrder = [] {
    std::array<const FormatInfo*, kPictureFormatCount> rows{};
    size_t n = 0;
    for (const FormatInfo& row : kFormats) {
        if (row.kind == MediaKind::Picture) rows[n++] = &row;
    }
    std::sort(rows.begin(), rows.end(), [](const FormatInfo* a, const FormatInfo* b) {
        return a->detectionRank < b->detectionRank;
    });
    std::array<ImageFormat, kPictureFormatCount> order{};
    for (size_t i = 0; i < n; ++i) order[i] = rows[i]->format;
    return order;
}();

static_assert(
    [] {
        for (size_t i = 0; i < kDetectionOrder.size(); ++i) {
            if (FormatByCode(static_cast<int>(kDetectionOrder[i]))->detectionRank != int(i) + 1)
                return false;
        }
        return true;
    }(),
    "the detection ranks of the picture formats are 1, 2, ... each once");

static_assert(
    [] {
        bool own = true;
        for (const FormatInfo& row : kFormats) {
            ForEachExtension(
                row, [&](std::string_view e) { own = own && FormatByExtension(e) == &row; });
        }
        return own;
    }(),
    "no extension belongs to two formats");

namespace detail {
constexpr size_t extensionCount() {
    size_t n = 0;
    for (const FormatInfo& row : kFormats) {
        ForEachExtension(row, [&](std::string_view) { ++n; });
    }
    return n;
}
}  // namespace detail

// Every extension the engine takes, in table order.
inline constexpr std::array<std::string_view, detail::extensionCount()> kAllExtensions = [] {
    std::array<std::string_view, detail::extensionCount()> all{};
    size_t n = 0;
    for (const FormatInfo& row : kFormats) {
        ForEachExtension(row, [&](std::string_view e) { all[n++] = e; });
    }
    return all;
}();

// The extensions of one kind as file-dialog patterns: "*.bmp *.gif ...".
std::string ExtensionPatterns(MediaKind kind);

// True when `head` starts like a file that may hold several frames: a GIF, ICO or TIFF, or a
// PNG, WebP or AVIF that says it is animated (for a PNG, the chunks before its image data
// must be in `head`; the first 64 KiB of a file are plenty).
bool StartsLikeMultiFrameFormat(Bytes head);

}  // namespace codecs
