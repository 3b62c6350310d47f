// SPDX-License-Identifier: GPL-2.0-or-later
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

using Reader = tessaline::Status (*)(codecs::Bytes, int32_t, CxImage&);

inline void check(bool ok, const CxImage& image) {
    // A reader that reports success must leave a picture the rest of the program can use,
    // and one that fails must leave nothing behind.
    if (ok != image.IsValid()) std::abort();
    if (!ok) {
        if (image.GetWidth() != 0 || image.GetHeight() != 0 || image.GetBpp() != 0) std::abort();
        return;
    }
    if (!imaging::withinBudget(uint64_t(image.GetWidth()), uint64_t(image.GetHeight())))
        std::abort();
    const uint32_t bpp = image.GetBpp();
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) std::abort();
    if (bpp != 24 && image.GetNumColors() != (1u << bpp)) std::abort();
    // The block must be exactly as long as the header says, and its corners readable.
    const uint64_t expected =
        40 + uint64_t(image.GetNumColors()) * 4 +
        imaging::rowStride(uint64_t(image.GetWidth()), bpp) * uint64_t(image.GetHeight());
    if (image.GetDib().size() != expected ||
        image.GetEffWidth() != imaging::rowStride(image.GetWidth(), bpp))
        std::abort();
    const uint8_t* bottom = image.GetBits(0);
    const uint8_t* top = image.GetBits(image.GetHeight() - 1);
    if (!bottom || !top) std::abort();
    volatile uint8_t sink = bottom[0];
    sink = sink + top[image.GetEffWidth() - 1];
    if (image.AlphaIsValid())
        sink = sink + *image.AlphaGetPointer(image.GetWidth() - 1, image.GetHeight() - 1);
}

inline int run(Reader reader, const uint8_t* data, size_t size) {
    const codecs::Bytes bytes(data, size);
    for (int32_t frame = 0; frame < 2; ++frame) {
        CxImage image;
        const tessaline::Status status = reader(bytes, frame, image);
        if (!status && status.message().empty()) std::abort();
        check(status.ok(), image);
    }
    return 0;
}

}  // namespace fuzzing

#define TESSALINE_FUZZ_READER(fn)                                             \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { \
        return fuzzing::run(&codecs::fn, data, size);                         \
    }
