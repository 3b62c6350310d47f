// GIF reader: counts the images of the file, then decodes one of them with giflib.
//
// A frame is the image as stored: its own width and height, with its place on the logical
// screen kept in the picture's offsets, not composed onto the screen. It becomes an 8-bit
// picture with a 256-entry palette (its local colour table, else the global one, padded with
// black; a grey ramp when the file has neither), the transparent index and delay of the
// graphic control extension before it.
#include <gif_lib.h>

#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "imaging/codecs/byte_cursor.h"
#include "imaging/codecs/codec.h"
#include "imaging/codecs/codec_support.h"

namespace codecs {
namespace {

// Every frame is an entry of the picture list and is decoded by walking the file from the
// start, so a file of tiny frames could otherwise cost time quadratic in a huge count.
constexpr int32_t kMaxFrames = 10000;

bool skipSubBlocks(ByteCursor& in) {
    for (;;) {
        const uint8_t n = in.u8();
        if (!in.ok()) return false;
        if (n == 0) return true;
        if (!in.skip(n)) return false;
    }
}

// Counts the image descriptors by walking the block structure without decoding pixels. An
// image counts once its descriptor is complete, even if its data is cut short.
int32_t countImages(Bytes data) {
    ByteCursor in(data);
    in.skip(10);
    const uint8_t flags = in.u8();
    in.skip(2);
    if (flags & 0x80) in.skip(3u * (2u << (flags & 7)));
    int32_t count = 0;
    while (in.ok() && count < kMaxFrames) {
        const uint8_t kind = in.u8();
        if (!in.ok()) break;
        if (kind == 0x3B) break;  // trailer
        if (kind == 0x21) {       // extension: label, then sub-blocks
            in.skip(1);
            if (!skipSubBlocks(in)) break;
        } else if (kind == 0x2C) {
            in.skip(8);
            const uint8_t imageFlags = in.u8();
            if (imageFlags & 0x80) in.skip(3u * (2u << (imageFlags & 7)));
            in.skip(1);  // LZW minimum code size
            if (!in.ok()) break;
            ++count;
            if (!skipSubBlocks(in)) break;
        } else {
            break;  // not a GIF block: what follows is not read by giflib either
        }
    }
    return count;
}

struct MemoryInput {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

int readInput(GifFileType* gif, GifByteType* out, int n) {
    auto* m = static_cast<MemoryInput*>(gif->UserData);
    if (n <= 0) return 0;
    const size_t take = std::min<size_t>(static_cast<size_t>(n), m->size - m->pos);
    std::memcpy(out, m->data + m->pos, take);
    m->pos += take;
    return static_cast<int>(take);
}

struct GifClose {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifPtr = std::unique_ptr<GifFileType, GifClose>;

std::string gifReason(int code) {
    const char* text = GifErrorString(code);
    return std::string("gif: ") + (text ? text : "cannot decode");
}

bool readGif(Bytes data, int32_t frame, CxImage& image, std::string& reason) {
    if (data.size() < 6 || std::memcmp(data.data(), "GIF8", 4) != 0 ||
        (data[4] != '7' && data[4] != '9') || data[5] != 'a')
        return failDecode(image, reason, "gif: not a GIF file");

    const int32_t count = countImages(data);
    image.SetNumFrames(count);
    if (count == 0) return failDecode(image, reason, "gif: no image in the file");
    if (frame < 0 || frame >= count)
        return failDecode(image, reason,
                          "gif: frame " + std::to_string(frame) + " is beyond the " +
                              std::to_string(count) + " frames of the file");

    MemoryInput input{data.data(), data.size(), 0};
    int error = 0;
    GifPtr gif(DGifOpen(&input, readInput, &error));
    if (!gif) return failDecode(image, reason, gifReason(error));

    int32_t index = -1;
    bool transparent = false;
    int transIndex = -1;
    uint32_t delay = 0;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR)
            return failDecode(image, reason, gifReason(gif->Error));
        if (type == TERMINATE_RECORD_TYPE)
            return failDecode(image, reason, "gif: frame " + std::to_string(frame) + " not found");
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR)
                return failDecode(image, reason, gifReason(gif->Error));
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
                transparent = (ext[1] & 1) != 0;
                delay = ext[2] | (ext[3] << 8);
                transIndex = ext[4];
            }
            while (ext) {
                if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR)
                    return failDecode(image, reason, gifReason(gif->Error));
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;

        if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
            return failDecode(image, reason, gifReason(gif->Error));
        if (++index < frame) {
            // Not this one: pass over its data without decoding, and forget its control block,
            // which belongs to it alone.
            int codeSize = 0;
            GifByteType* block = nullptr;
            if (DGifGetCode(gif.get(), &codeSize, &block) == GIF_ERROR)
                return failDecode(image, reason, gifReason(gif->Error));
            while (block) {
                if (DGifGetCodeNext(gif.get(), &block) == GIF_ERROR)
                    return failDecode(image, reason, gifReason(gif->Error));
            }
            transparent = false;
            transIndex = -1;
            delay = 0;
            continue;
        }
        break;
    }

    const GifImageDesc& desc = gif->Image;
    const int width = desc.Width;
    const int height = desc.Height;
    if (width <= 0 || height <= 0 || !imaging::withinBudget(uint64_t(width), uint64_t(height)))
        return failDecode(image, reason,
                          "gif: picture size " + std::to_string(width) + "x" +
                              std::to_string(height) + " is out of range");
    if (!createChecked(image, uint32_t(width), uint32_t(height), 8, ImageFormat::Gif, "gif", reason))
        return false;

    std::array<RGBQUAD, 256> palette{};
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (map && map->Colors) {
        for (int i = 0; i < map->ColorCount && i < 256; ++i)
            palette[i] = MakeRgb(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
    } else {
        for (int i = 0; i < 256; ++i) palette[i] = MakeRgb(uint8_t(i), uint8_t(i), uint8_t(i));
    }
    image.SetPalette(palette.data(), 256);

    auto line = [&](int y) {
        return DGifGetLine(gif.get(), image.GetBits(height - 1 - y), width) != GIF_ERROR;
    };
    if (desc.Interlace) {
        static constexpr int kStart[4] = {0, 4, 2, 1};
        static constexpr int kStep[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = kStart[pass]; y < height; y += kStep[pass])
                if (!line(y)) return failDecode(image, reason, gifReason(gif->Error));
    } else {
        for (int y = 0; y < height; ++y)
            if (!line(y)) return failDecode(image, reason, gifReason(gif->Error));
    }

    image.SetTransIndex(transparent ? transIndex : -1);
    image.Info().frameDelay = delay;
    image.Info().xOffset = desc.Left;
    image.Info().yOffset = desc.Top;
    return true;
}

}  // namespace

bool ReadGif(Bytes data, int32_t frame, CxImage& image, std::string& reason) {
    return decodeGuarded(image, reason, "gif", [&] { return readGif(data, frame, image, reason); });
}

}  // namespace codecs
