// SPDX-License-Identifier: GPL-2.0-or-later
#include "imaging/codecs/formats.h"

#include <cstring>

#include "imaging/codecs/frame_sequence.h"

namespace codecs {

namespace {

// The least a signature looks at.
constexpr size_t kHeadBytes = 4;

bool shortHead(Bytes head) {
    return head.size() < kHeadBytes;
}

}  // namespace

bool StartsLikeBmp(Bytes head) {
    return !shortHead(head) && head[0] == 'B' && head[1] == 'M';
}

bool StartsLikeGif(Bytes head) {
    return !shortHead(head) && head[0] == 'G' && head[1] == 'I' && head[2] == 'F';
}

bool StartsLikeJpg(Bytes head) {
    return !shortHead(head) && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

bool StartsLikePng(Bytes head) {
    return !shortHead(head) && head[0] == 0x89 && head[1] == 'P' && head[2] == 'N' &&
           head[3] == 'G';
}

// Icons (type 1) and cursors (type 2).
bool StartsLikeIco(Bytes head) {
    return !shortHead(head) && head[0] == 0 && head[1] == 0 && (head[2] == 1 || head[2] == 2) &&
           head[3] == 0;
}

// Little-endian classic and big TIFF (42, 43), or big-endian of either.
bool StartsLikeTif(Bytes head) {
    if (shortHead(head)) return false;
    if (head[0] == 'I' && head[1] == 'I') return head[2] == 42 || head[2] == 43;
    return head[0] == 'M' && head[1] == 'M' && head[2] == 0;
}

bool StartsLikePcx(Bytes head) {
    return !shortHead(head) && head[0] == 0x0A;
}

// A placeable WMF (its key D7 CD C6 9A), a standard WMF (type 1 or 2, a 9-word header) or an
// EMF (its first record, the header, has type 1).
bool StartsLikeMetafile(Bytes head) {
    if (shortHead(head)) return false;
    if (head[0] == 0xD7 && head[1] == 0xCD && head[2] == 0xC6 && head[3] == 0x9A) return true;
    if ((head[0] == 1 || head[0] == 2) && head[1] == 0 && head[2] == 9 && head[3] == 0) return true;
    return head[0] == 1 && head[1] == 0 && head[2] == 0 && head[3] == 0;
}

bool StartsLikeWebp(Bytes head) {
    return head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 &&
           std::memcmp(head.data() + 8, "WEBP", 4) == 0;
}

std::string ExtensionPatterns(MediaKind kind) {
    std::string patterns;
    for (const FormatInfo& row : kFormats) {
        if (row.kind != kind) continue;
        ForEachExtension(row, [&](std::string_view extension) {
            if (!patterns.empty()) patterns += ' ';
            patterns += "*.";
            patterns += extension;
        });
    }
    return patterns;
}

bool StartsLikeMultiFrameFormat(Bytes head) {
    // The formats whose files mostly hold one picture say so in their first bytes.
    if (StartsLikePng(head)) return IsAnimatedPng(head);
    if (StartsLikeWebp(head)) return IsAnimatedWebp(head);
    if (StartsLikeAvif(head)) return IsAvifSequence(head);
    return std::any_of(kFormats.begin(), kFormats.end(), [&](const FormatInfo& row) {
        return row.multiFrame && row.signature && row.signature(head);
    });
}

}  // namespace codecs
