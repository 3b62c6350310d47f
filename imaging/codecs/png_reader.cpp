// SPDX-License-Identifier: GPL-2.0-or-later
// PNG reader on libpng, from memory.
//
// Palette files keep their indices (1 and 4 bits stay, 2 bits widen to 4, 8 stay 8); grey files
// without transparency become indexed pictures with a grey ramp; everything with alpha (an
// alpha channel, or tRNS on any colour type) gets an alpha plane, grey+alpha as an 8-bit grey
// picture. 16-bit samples are scaled to 8 bits. No gamma correction is applied. An eXIf chunk
// before the image data turns the picture upright by its orientation tag.
#include <png.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "imaging/codecs/byte_cursor.h"
#include "imaging/codecs/codec.h"
#include "imaging/codecs/codec_support.h"
#include "imaging/codecs/exif_orientation.h"
#include "imaging/codecs/frame_sequence.h"
#include "imaging/codecs/row_resampler.h"
#include "imaging/orientation.h"

namespace codecs {
namespace {

// Deflate never packs more than 1032 bytes into one; with the zlib and chunk overhead a file
// must hold at least this share of its raw pixel bytes.
constexpr uint64_t kMaxDeflateRatio = 1032;

struct ReadState {
    const uint8_t* data;
    size_t size;
    size_t pos;
    char message[200];
};

void readData(png_structp png, png_bytep out, size_t n) {
    auto* s = static_cast<ReadState*>(png_get_io_ptr(png));
    if (n > s->size - s->pos) png_error(png, "file ends early");
    std::memcpy(out, s->data + s->pos, n);
    s->pos += n;
}

// libpng sizes some buffers from a chunk's length field before it reads the chunk (a text chunk
// gets its whole length, cleared), so a short file that claims a 1 GB chunk would cost a
// gigabyte and seconds of clearing. No buffer it needs for a real file is larger than the file
// itself or a decompressed ancillary chunk (chunk_malloc_max), so anything above that is
// refused; libpng then skips the chunk or fails, reading past the end.
constexpr size_t kMaxChunkBuffer = 16 * 1024 * 1024;

png_voidp boundedMalloc(png_structp png, png_alloc_size_t size) {
    const auto* s = static_cast<const ReadState*>(png_get_mem_ptr(png));
    if (s && size > s->size + kMaxChunkBuffer + 1024 * 1024) return nullptr;
    return std::malloc(size);
}

void boundedFree(png_structp, png_voidp p) {
    std::free(p);
}

void onError(png_structp png, png_const_charp message) {
    auto* s = static_cast<ReadState*>(png_get_error_ptr(png));
    std::snprintf(s->message, sizeof s->message, "%s", message ? message : "error");
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// How the rows arrive after libpng's transformations.
enum class Layout { Index, Grey, GreyAlpha, Bgr, Bgra };

struct Plan {
    Layout layout;
    uint32_t depth;       // of the picture
    bool expandTrns;      // tRNS on grey or colour files becomes an alpha channel
    bool palettePacking;  // sub-byte samples arrive one to a byte
};

using RowSink = void (*)(void* context, png_uint_32 y, const png_byte* row);

// ---- the calls that may longjmp: C locals only ----

int pngReadHeader(png_structp png, png_infop info, ReadState* state) {
    if (setjmp(png_jmpbuf(png))) return 0;
    png_set_read_fn(png, state, readData);
    png_set_user_limits(png, imaging::kMaxSide, imaging::kMaxSide);
    png_set_chunk_cache_max(png, 1000);
    png_set_chunk_malloc_max(png, kMaxChunkBuffer);
    png_read_info(png, info);
    return 1;
}

int pngSetup(png_structp png, png_infop info, const Plan* plan, int* passes, size_t* rowBytes) {
    if (setjmp(png_jmpbuf(png))) return 0;
    png_set_scale_16(png);
    if (plan->palettePacking) png_set_packing(png);
    if (plan->expandTrns) {
        png_set_expand_gray_1_2_4_to_8(png);
        png_set_tRNS_to_alpha(png);
    }
    if (plan->layout == Layout::Bgr || plan->layout == Layout::Bgra) png_set_bgr(png);
    *passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    *rowBytes = png_get_rowbytes(png, info);
    return 1;
}

// Plain files: row by row through one buffer.
int pngReadRows(png_structp png, png_uint_32 height, png_byte* row, RowSink sink, void* context) {
    if (setjmp(png_jmpbuf(png))) return 0;
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, row, nullptr);
        sink(context, y, row);
    }
    return 1;
}

// Interlaced files: every pass fills in the whole picture.
int pngReadImage(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return 0;
    png_read_image(png, rows);
    return 1;
}

// ---- the C++ side ----

struct Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~Reader() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

struct SinkContext {
    CxImage* image;
    Layout layout;
    uint32_t depth;
    uint32_t width;
    uint32_t height;
    uint8_t* alpha;                         // the picture's plane, or null
    std::array<uint8_t, 256> paletteAlpha;  // tRNS of palette files
    // Resampling while decoding: each row is unpacked into `pixels` and `rowAlpha` (null
    // without alpha) and handed to the resampler.
    RowResampler* resampler = nullptr;
    uint8_t* pixels = nullptr;
    uint8_t* rowAlpha = nullptr;
};

// One row from libpng's layout into a picture row `dst` and alpha row `alpha` (or null).
void unpackRow(const SinkContext* c, const png_byte* src, uint8_t* dst, uint8_t* alpha) {
    const uint32_t w = c->width;
    switch (c->layout) {
        case Layout::Index:
        case Layout::Grey:
            if (c->depth == 8) {
                std::memcpy(dst, src, w);
            } else {
                std::memset(dst, 0, c->image->GetEffWidth());
                for (uint32_t x = 0; x < w; ++x) putIndexInRow(dst, x, c->depth, src[x]);
            }
            if (alpha)
                for (uint32_t x = 0; x < w; ++x) alpha[x] = c->paletteAlpha[src[x]];
            break;
        case Layout::GreyAlpha:
            for (uint32_t x = 0; x < w; ++x) {
                dst[x] = src[2 * x];
                alpha[x] = src[2 * x + 1];
            }
            break;
        case Layout::Bgr:
            std::memcpy(dst, src, size_t(w) * 3);
            break;
        case Layout::Bgra:
            for (uint32_t x = 0; x < w; ++x) {
                dst[3 * x] = src[4 * x];
                dst[3 * x + 1] = src[4 * x + 1];
                dst[3 * x + 2] = src[4 * x + 2];
                alpha[x] = src[4 * x + 3];
            }
            break;
    }
}

void storeRow(void* context, png_uint_32 y, const png_byte* src) {
    auto* c = static_cast<SinkContext*>(context);
    if (y >= c->height) return;
    const uint32_t row = c->height - 1 - y;
    unpackRow(c, src, c->image->GetBits(static_cast<int32_t>(row)),
              c->alpha ? c->alpha + size_t(row) * c->width : nullptr);
}

void resampleRow(void* context, png_uint_32 y, const png_byte* src) {
    auto* c = static_cast<SinkContext*>(context);
    if (y >= c->height || !c->resampler->Wants(y)) return;
    unpackRow(c, src, c->pixels, c->rowAlpha);
    c->resampler->Put(y, c->pixels, c->rowAlpha);
}

// With a size to resample to, the picture is made at that size while decoding (RowResampler)
// from a picture carrying the descriptive information it already has; kUnsupported then
// means "decode whole instead".
Status readPng(Bytes data, CxImage& image, const ResampleSize* resample) {
    if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0)
        return failDecode(image, ErrorCode::kNotThisFormat, "png: not a PNG file");

    ReadState state{data.data(), data.size(), 0, {0}};
    Reader r;
    r.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &state, onError, onWarning, &state,
                                     boundedMalloc, boundedFree);
    if (!r.png) return failDecode(image, ErrorCode::kOutOfMemory, "png: out of memory");
    r.info = png_create_info_struct(r.png);
    if (!r.info) return failDecode(image, ErrorCode::kOutOfMemory, "png: out of memory");
    if (!pngReadHeader(r.png, r.info, &state))
        return failDecode(image, ErrorCode::kDamaged, std::string("png: ") + state.message);

    const png_uint_32 width = png_get_image_width(r.png, r.info);
    const png_uint_32 height = png_get_image_height(r.png, r.info);
    const int bitDepth = png_get_bit_depth(r.png, r.info);
    const int colorType = png_get_color_type(r.png, r.info);
    if (!imaging::withinBudget(width, height))
        return failDecode(image, ErrorCode::kTooLarge,
                          "png: picture size " + std::to_string(width) + "x" +
                              std::to_string(height) + " is out of range");
    uint64_t raw = 0;
    const int channels = png_get_channels(r.png, r.info);
    if (!checkedPackedStride(width, uint32_t(channels * bitDepth), raw) ||
        !checkedMul(raw + 1, height, raw) || data.size() < raw / kMaxDeflateRatio)
        return failDecode(image, ErrorCode::kDamaged,
                          "png: image data too short for the declared size");

    png_bytep trnsAlpha = nullptr;
    int trnsCount = 0;
    png_color_16p trnsColor = nullptr;
    const bool hasTrns = png_get_valid(r.png, r.info, PNG_INFO_tRNS) &&
                         png_get_tRNS(r.png, r.info, &trnsAlpha, &trnsCount, &trnsColor) != 0;

    Plan plan{};
    SinkContext ctx{};
    ctx.paletteAlpha.fill(255);
    std::array<RGBQUAD, 256> palette{};
    bool wantAlpha = false;
    switch (colorType) {
        case PNG_COLOR_TYPE_PALETTE: {
            plan = {Layout::Index,
                    bitDepth == 1   ? 1u
                    : bitDepth <= 4 ? 4u
                                    : 8u,
                    false, bitDepth < 8};
            png_colorp entries = nullptr;
            int count = 0;
            if (!png_get_PLTE(r.png, r.info, &entries, &count) || !entries)
                return failDecode(image, ErrorCode::kDamaged, "png: palette missing");
            for (int i = 0; i < count && i < 256; ++i)
                palette[i] = MakeRgb(entries[i].red, entries[i].green, entries[i].blue);
            if (hasTrns && trnsAlpha)
                for (int i = 0; i < trnsCount && i < 256; ++i) {
                    ctx.paletteAlpha[i] = trnsAlpha[i];
                    wantAlpha |= trnsAlpha[i] != 255;
                }
            break;
        }
        case PNG_COLOR_TYPE_GRAY:
            if (hasTrns) {
                plan = {Layout::GreyAlpha, 8, true, false};
                wantAlpha = true;
            } else {
                plan = {Layout::Grey,
                        bitDepth == 1   ? 1u
                        : bitDepth <= 4 ? 4u
                                        : 8u,
                        false, bitDepth < 8};
                const int levels = bitDepth >= 8 ? 256 : (1 << bitDepth);
                for (int i = 0; i < levels; ++i) {
                    const uint8_t v = static_cast<uint8_t>(i * 255 / (levels - 1));
                    palette[i] = MakeRgb(v, v, v);
                }
            }
            break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            plan = {Layout::GreyAlpha, 8, false, false};
            wantAlpha = true;
            break;
        case PNG_COLOR_TYPE_RGB:
            plan = {hasTrns ? Layout::Bgra : Layout::Bgr, 24, hasTrns, false};
            wantAlpha = hasTrns;
            break;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            plan = {Layout::Bgra, 24, false, false};
            wantAlpha = true;
            break;
        default:
            return failDecode(image, ErrorCode::kDamaged, "png: unknown colour type");
    }
    if (plan.layout == Layout::GreyAlpha)
        for (int i = 0; i < 256; ++i) palette[i] = MakeRgb(uint8_t(i), uint8_t(i), uint8_t(i));

    int passes = 1;
    size_t rowBytes = 0;
    if (!pngSetup(r.png, r.info, &plan, &passes, &rowBytes))
        return failDecode(image, ErrorCode::kDamaged, std::string("png: ") + state.message);
    const size_t expectedChannels = plan.layout == Layout::GreyAlpha ? 2
                                    : plan.layout == Layout::Bgr     ? 3
                                    : plan.layout == Layout::Bgra    ? 4
                                                                     : 1;
    if (rowBytes != size_t(width) * expectedChannels)
        return failDecode(image, ErrorCode::kDamaged, "png: unexpected row layout");

    png_uint_32 exifSize = 0;
    png_bytep exif = nullptr;
    const int orientation = png_get_eXIf_1(r.png, r.info, &exifSize, &exif) && exif && exifSize > 0
                                ? OrientationFromTiffBlock(Bytes(exif, exifSize))
                                : 0;
    int32_t xDpi = 0, yDpi = 0;
    png_uint_32 xRes = 0, yRes = 0;
    int unit = 0;
    if (png_get_pHYs(r.png, r.info, &xRes, &yRes, &unit) && unit == PNG_RESOLUTION_METER) {
        xDpi = dpiFromPixelsPerMetre(xRes);
        yDpi = dpiFromPixelsPerMetre(yRes);
    }

    ctx.layout = plan.layout;
    ctx.depth = plan.depth;
    ctx.width = width;
    ctx.height = height;
    if (resample) {
        // Interlaced rows come in passes, and sub-byte pixels take Resample's slow road.
        const bool across = orientation >= 5 && orientation <= 8;
        struct {
            long width = 0, height = 0;
        } to;
        if (passes > 1 || plan.depth < 8 ||
            !(*resample)(across ? height : width, across ? width : height, to.width, to.height) ||
            !RowResampler::Applies(width, height, orientation, to.width, to.height))
            return Status(ErrorCode::kUnsupported, "png: read whole");
        // The information the whole picture would carry once decoded and turned upright.
        ImageInfo info = image.GetInfo();
        info.formatCode = static_cast<int32_t>(ImageFormat::Png);
        if (xDpi > 0) info.xDpi = xDpi;
        if (yDpi > 0) info.yDpi = yDpi;
        if (orientation >= 5 && orientation <= 8) std::swap(info.xDpi, info.yDpi);
        info.lastValid = false;
        RowResampler resampler;
        if (!resampler.Start(width, height, orientation, to.width, to.height, plan.depth,
                             palette.data(), wantAlpha, info))
            return failDecode(image, ErrorCode::kOutOfMemory, "png: out of memory");
        std::vector<uint8_t> pixels(size_t(width) * (plan.depth / 8));
        std::vector<uint8_t> alpha(wantAlpha ? width : 0);
        ctx.resampler = &resampler;
        ctx.pixels = pixels.data();
        ctx.rowAlpha = wantAlpha ? alpha.data() : nullptr;
        std::vector<png_byte> row(rowBytes);
        if (!pngReadRows(r.png, height, row.data(), resampleRow, &ctx))
            return failDecode(image, ErrorCode::kDamaged, std::string("png: ") + state.message);
        resampler.Finish(image);
        return Status::Ok();
    }

    if (Status s = createChecked(image, width, height, plan.depth, ImageFormat::Png, "png"); !s)
        return s;
    if (plan.depth <= 8) image.SetPalette(palette.data(), 1u << plan.depth);
    if (wantAlpha) {
        if (!image.AlphaCreate())
            return failDecode(image, ErrorCode::kOutOfMemory, "png: out of memory");
        ctx.alpha = image.AlphaGetPointer(0, 0);
    }
    ctx.image = &image;

    if (passes > 1) {
        std::vector<png_byte> pixels(rowBytes * height);
        std::vector<png_bytep> rows(height);
        for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels.data() + rowBytes * y;
        if (!pngReadImage(r.png, rows.data()))
            return failDecode(image, ErrorCode::kDamaged, std::string("png: ") + state.message);
        for (png_uint_32 y = 0; y < height; ++y) storeRow(&ctx, y, rows[y]);
    } else {
        std::vector<png_byte> row(rowBytes);
        if (!pngReadRows(r.png, height, row.data(), storeRow, &ctx))
            return failDecode(image, ErrorCode::kDamaged, std::string("png: ") + state.message);
    }

    if (xDpi > 0) image.SetXDPI(xDpi);
    if (yDpi > 0) image.SetYDPI(yDpi);
    if (!imaging::ApplyOrientation(image, orientation))
        return failDecode(image, ErrorCode::kOutOfMemory, "png: out of memory");
    return Status::Ok();
}

}  // namespace

Status ReadPng(Bytes data, int32_t frame, CxImage& image) {
    // An APNG's frames are composed one on the other, each its own picture.
    if (IsAnimatedPng(data)) return ReadApng(data, frame, image);
    return decodeGuarded(image, "png", [&] { return readPng(data, image, nullptr); });
}

Status ReadPngResampled(Bytes data, const ResampleSize& size, CxImage& image) {
    if (IsAnimatedPng(data)) return Status(ErrorCode::kUnsupported, "png: read whole");
    return decodeGuarded(image, "png", [&] { return readPng(data, image, &size); });
}

}  // namespace codecs
