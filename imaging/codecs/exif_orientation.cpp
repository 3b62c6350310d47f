// SPDX-License-Identifier: GPL-2.0-or-later
#include "imaging/codecs/exif_orientation.h"

#include <cstring>

namespace codecs {
namespace {

// Walks the first directory of a TIFF block for the orientation entry and gives 0 as soon as a
// check fails. The JPEG entry point strips the Exif signature and passes on the rest, so directory
// offsets count from the byte-order mark. That mark sets Endian before any number is read.
constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kTypeShort = 3;

struct Endian {
    bool little;
    uint16_t u16(const uint8_t* p) const {
        return little ? uint16_t(p[0] | (p[1] << 8)) : uint16_t((p[0] << 8) | p[1]);
    }
    uint32_t u32(const uint8_t* p) const {
        // Bytes are widened before shifting: a plain int would overflow when a byte of 0x80 or
        // more moves up 24 bits.
        return little ? uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                            (uint32_t(p[3]) << 24)
                      : (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) |
                            uint32_t(p[3]);
    }
};

}  // namespace

int OrientationFromTiffBlock(Bytes block) {
    if (block.size() < 8) return 0;
    const uint8_t* d = block.data();
    Endian e{};
    if (d[0] == 'I' && d[1] == 'I')
        e.little = true;
    else if (d[0] == 'M' && d[1] == 'M')
        e.little = false;
    else
        return 0;
    if (e.u16(d + 2) != 42) return 0;
    const uint64_t ifd = e.u32(d + 4);
    // Held in 64 bits, so adding 2 to an offset of 0xFFFFFFFF cannot wrap past this check, which
    // must precede reading the count.
    if (ifd < 8 || ifd + 2 > block.size()) return 0;
    const uint32_t entries = e.u16(d + ifd);
    // Every entry is 12 bytes; the directory must lie wholly inside the block.
    if (ifd + 2 + uint64_t(entries) * 12 > block.size()) return 0;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* entry = d + ifd + 2 + size_t(i) * 12;
        if (e.u16(entry) != kOrientationTag) continue;
        // A SHORT with a count of 1 sits in the first two bytes of the value field.
        if (e.u16(entry + 2) != kTypeShort || e.u32(entry + 4) != 1) return 0;
        // Big-endian 00 06 00 00 gives 6 here; a 32-bit read would give 393216.
        const int value = e.u16(entry + 8);
        return value >= 1 && value <= 8 ? value : 0;
    }
    return 0;
}

int OrientationFromExifApp1(Bytes payload) {
    static constexpr uint8_t kSignature[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (payload.size() < sizeof kSignature ||
        std::memcmp(payload.data(), kSignature, sizeof kSignature) != 0)
        return 0;
    return OrientationFromTiffBlock(payload.subspan(sizeof kSignature));
}

}  // namespace codecs
