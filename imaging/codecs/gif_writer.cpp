// SPDX-License-Identifier: GPL-2.0-or-later
// GIF frame file writer: one GIF89a image filling the logical screen, the picture's palette
// as a 256-entry global colour table, a graphic control extension with the picture's delay and
// transparent index, the image at the picture's offset, LZW-compressed by giflib (minimum code
// size 8). 1- and 4-bit pictures are written as 8-bit indices; 24-bit pictures must be reduced
// to a palette first.
#include <gif_lib.h>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "imaging/codecs/codec.h"
#include "imaging/codecs/codec_support.h"
#include "imaging/codecs/gif_support.h"

namespace codecs {

Status WriteGif(const CxImage& image, std::vector<uint8_t>& out) {
    if (!image.IsValid() || image.GetWidth() <= 0 || image.GetHeight() <= 0) {
        return Status(ErrorCode::kUnsupported, "gif: no picture to save");
    }
    const uint32_t depth = image.GetBpp();
    if (depth != 1 && depth != 4 && depth != 8) {
        return Status(ErrorCode::kUnsupported,
                      "gif: the picture must have a palette (1, 4 or 8 bits), not " +
                          std::to_string(depth) + " bits");
    }
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    if (width > 65535 || height > 65535) {
        return Status(ErrorCode::kTooLarge, "gif: picture too large for GIF");
    }
    const ImageInfo& info = image.GetInfo();
    const int left = std::clamp(info.xOffset, 0, 65535);
    const int top = std::clamp(info.yOffset, 0, 65535);

    RGBQUAD palette[256];
    paletteOf256(image, palette);
    GifColorType colors[256];
    for (int i = 0; i < 256; ++i)
        colors[i] = {palette[i].rgbRed, palette[i].rgbGreen, palette[i].rgbBlue};
    gifio::MapPtr map(GifMakeMapObject(256, colors));
    if (!map) {
        return Status(ErrorCode::kOutOfMemory, "gif: out of memory");
    }

    gifio::MemoryOutput output{&out};
    int error = 0;
    gifio::WriterPtr gif(EGifOpen(&output, gifio::writeToMemory, &error));
    if (!gif) {
        return Status(ErrorCode::kDamaged, "gif: cannot start the file");
    }
    EGifSetGifVersion(gif.get(), true);

    // Graphic control extension: no disposal, no user input; the index byte is 0 when there is
    // no transparent colour.
    const uint32_t delay = std::min<uint32_t>(info.frameDelay, 65535);
    const int32_t trans = image.GetTransIndex();
    const bool transparent = trans >= 0 && trans < 256;
    GifByteType extension[4] = {
        static_cast<GifByteType>(transparent ? 1 : 0), static_cast<GifByteType>(delay & 0xFF),
        static_cast<GifByteType>(delay >> 8), static_cast<GifByteType>(transparent ? trans : 0)};

    // The logical screen is the picture's size. A picture that carries an offset would stick
    // out of such a screen, which decoders refuse or crop, so the screen then grows to hold it.
    const int screenWidth = left + width;
    const int screenHeight = top + height;
    if (screenWidth > 65535 || screenHeight > 65535) {
        return Status(ErrorCode::kTooLarge, "gif: picture and offset too large for GIF");
    }

    bool ok =
        EGifPutScreenDesc(gif.get(), screenWidth, screenHeight, 8, 0, map.get()) != GIF_ERROR &&
        EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, 4, extension) != GIF_ERROR &&
        EGifPutImageDesc(gif.get(), left, top, width, height, false, nullptr) != GIF_ERROR;
    std::vector<GifPixelType> line(static_cast<size_t>(width));
    for (int y = 0; ok && y < height; ++y) {
        const uint8_t* row = image.GetBits(height - 1 - y);  // the file's rows run top down
        for (int x = 0; x < width; ++x) line[x] = indexInRow(row, uint32_t(x), depth);
        ok = EGifPutLine(gif.get(), line.data(), width) != GIF_ERROR;
    }
    // Closing writes the trailer; it must succeed for the file to be whole.
    GifFileType* raw = gif.release();
    int closeError = 0;
    ok = (EGifCloseFile(raw, &closeError) != GIF_ERROR) && ok && !output.failed;
    if (!ok) {
        out.clear();
        return output.failed ? Status(ErrorCode::kOutOfMemory, "gif: out of memory")
                             : Status(ErrorCode::kDamaged, "gif: cannot encode");
    }
    return Status::Ok();
}

}  // namespace codecs
