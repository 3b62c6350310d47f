// SPDX-License-Identifier: GPL-2.0-or-later
// GIF files read back with giflib, the decoder that is not ours: the whole file as giflib
// holds it, and the facts most tests check (screen, frames, delays, looping).
#pragma once

#include <gif_lib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace testsupport {

struct GifClose {
    void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};
using SlurpedGif = std::unique_ptr<GifFileType, GifClose>;

// The file read whole by DGifSlurp; null when giflib cannot open or read it.
inline SlurpedGif slurpGif(const std::filesystem::path& file) {
    int error = 0;
    SlurpedGif gif(DGifOpenFileName(file.c_str(), &error));
    if (gif && DGifSlurp(gif.get()) != GIF_OK) gif.reset();
    return gif;
}

struct GifFrameFacts {
    int left = 0, top = 0, width = 0, height = 0;
    int delay = -1;  // hundredths of a second; -1 without a graphic control block
};

struct GifFacts {
    bool opened = false;  // giflib read the whole file
    int width = 0;        // the logical screen
    int height = 0;
    bool loops = false;  // a NETSCAPE2.0 extension stands somewhere in the file
    std::vector<GifFrameFacts> frames;

    std::vector<int> delays() const {
        std::vector<int> all;
        for (const GifFrameFacts& f : frames) all.push_back(f.delay);
        return all;
    }
};

inline GifFacts readGifFacts(const std::filesystem::path& file) {
    GifFacts facts;
    const SlurpedGif gif = slurpGif(file);
    if (!gif) return facts;
    facts.opened = true;
    facts.width = gif->SWidth;
    facts.height = gif->SHeight;
    const auto scan = [&](const ExtensionBlock* blocks, int count) {
        for (int i = 0; i < count; ++i) {
            if (blocks[i].Function == APPLICATION_EXT_FUNC_CODE && blocks[i].ByteCount >= 11 &&
                std::memcmp(blocks[i].Bytes, "NETSCAPE2.0", 11) == 0)
                facts.loops = true;
        }
    };
    scan(gif->ExtensionBlocks, gif->ExtensionBlockCount);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        scan(image.ExtensionBlocks, image.ExtensionBlockCount);
        GraphicsControlBlock gcb{};
        const int delay =
            DGifSavedExtensionToGCB(gif.get(), i, &gcb) == GIF_OK ? gcb.DelayTime : -1;
        facts.frames.push_back({image.ImageDesc.Left, image.ImageDesc.Top, image.ImageDesc.Width,
                                image.ImageDesc.Height, delay});
    }
    return facts;
}

}  // namespace testsupport
