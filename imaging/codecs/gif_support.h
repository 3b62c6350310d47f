// SPDX-License-Identifier: GPL-2.0-or-later
// What every user of giflib here shares: owners for its handles, the row order of interlaced
// pictures, and the walk over a file's records up to the next picture.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace gifio {

// giflib's close calls free the handle also when they report an error.
struct ReaderClose {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using ReaderPtr = std::unique_ptr<GifFileType, ReaderClose>;

struct WriterClose {
    void operator()(GifFileType* gif) const {
        int error = 0;
        EGifCloseFile(gif, &error);
    }
};
using WriterPtr = std::unique_ptr<GifFileType, WriterClose>;

// A file written into memory: EGifOpen's user data, with writeToMemory as its output. Running
// out of memory sets `failed` (giflib is C: nothing may be thrown through it).
struct MemoryOutput {
    std::vector<uint8_t>* bytes;
    bool failed = false;
};

inline int writeToMemory(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<MemoryOutput*>(gif->UserData);
    if (n <= 0) return 0;
    try {
        out->bytes->insert(out->bytes->end(), data, data + n);
    } catch (...) {
        out->failed = true;
        return 0;
    }
    return n;
}

struct MapFree {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using MapPtr = std::unique_ptr<ColorMapObject, MapFree>;

// An interlaced picture stores its rows in four passes: every 8th row from row 0, every 8th
// from row 4, every 4th from row 2, every 2nd from row 1.
inline constexpr int kInterlaceStart[4] = {0, 4, 2, 1};
inline constexpr int kInterlaceStep[4] = {8, 8, 4, 2};

// Calls readRow(y) for the rows of a picture of `height` rows in the order the file stores
// them (y = 0 is the top row). Stops at the first row readRow refuses and returns false.
template <typename ReadRow>
bool forEachStoredRow(int height, bool interlaced, ReadRow&& readRow) {
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            if (!readRow(y)) return false;
        return true;
    }
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kInterlaceStart[pass]; y < height; y += kInterlaceStep[pass])
            if (!readRow(y)) return false;
    return true;
}

enum class NextImage {
    kFound,  // the image descriptor is read: gif->Image holds it, its rows come next
    kEnd,    // the trailer came first
    kError,  // giflib failed; gif->Error says why
};

// Reads records up to and including the next image descriptor. Each extension on the way is
// handed to onExtension(code, firstBlock) (firstBlock[0] is its length; null when empty) and
// then skipped to its end.
template <typename OnExtension>
NextImage readToNextImage(GifFileType* gif, OnExtension&& onExtension) {
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return NextImage::kError;
        if (type == TERMINATE_RECORD_TYPE) return NextImage::kEnd;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return NextImage::kError;
            onExtension(code, static_cast<const GifByteType*>(block));
            while (block) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return NextImage::kError;
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR) return NextImage::kError;
        return NextImage::kFound;
    }
}

}  // namespace gifio
