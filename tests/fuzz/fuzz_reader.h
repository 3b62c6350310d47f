// The body every fuzz target shares: hand the input to one reader, as frame 0 and frame 1,
// and check that the picture it leaves is either empty or consistent with its header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "imaging/codecs/codec.h"

namespace fuzzing {

using Reader = bool (*)(codecs::Bytes, int32_t, CxImage&, std::string&);

inline void check(bool ok, const CxImage& image) {
    // A reader that reports success must leave a picture the rest of the program can use,
    // and one that fails must leave nothing behind.
    if (ok != image.IsValid()) std::abort();
    if (!ok) {
        if (image.GetWidth() != 0 || image.GetHeight() != 0 || image.GetBpp() != 0) std::abort();
        return;
    }
    if (!imaging::withinBudget(uint64_t(image.GetWidth()), uint64_t(image.GetHeight()))) std::abort();
    const uint32_t bpp = image.GetBpp();
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) std::abort();
    if (bpp != 24 && image.GetNumColors() != (1u << bpp)) std::abort();
    // Touch the corners so that a block shorter than its header claims shows up.
    volatile uint8_t sink = 0;
    sink = sink + image.GetBits(0)[0] + image.GetBits(image.GetHeight() - 1)[image.GetEffWidth() - 1];
    if (image.AlphaIsValid())
        sink = sink + *image.AlphaGetPointer(image.GetWidth() - 1, image.GetHeight() - 1);
}

inline int run(Reader reader, const uint8_t* data, size_t size) {
    const codecs::Bytes bytes(data, size);
    for (int32_t frame = 0; frame < 2; ++frame) {
        CxImage image;
        std::string reason;
        const bool ok = reader(bytes, frame, image, reason);
        if (!ok && reason.empty()) std::abort();
        check(ok, image);
    }
    return 0;
}

}  // namespace fuzzing

#define TESSALINE_FUZZ_READER(fn)                                               \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {  \
        return fuzzing::run(&codecs::fn, data, size);                          \
    }
