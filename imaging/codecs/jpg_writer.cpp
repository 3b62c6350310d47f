// SPDX-License-Identifier: GPL-2.0-or-later
// JPEG writer on libjpeg: baseline JFIF at the picture's quality (75 unless changed), density
// in dots per inch. 24-bit pictures give three components; indexed pictures whose palette is
// all greys give one, other indexed pictures are expanded through their palette.
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "imaging/codecs/codec.h"
#include "imaging/codecs/codec_support.h"
#include "imaging/codecs/jpeg_support.h"

namespace codecs {
namespace {

// Fills one row (top row first) of samples for libjpeg.
using RowSource = void (*)(const void* context, JDIMENSION y, JSAMPLE* row);

// Components and colour space must agree (1 with JCS_GRAYSCALE, 3 with JCS_EXT_BGR), and the row
// buffer passed beside them must hold width * components samples.
struct EncodeParams {
    JDIMENSION width;
    JDIMENSION height;
    int components;
    J_COLOR_SPACE colorSpace;
    int quality;
    UINT16 xDensity;
    UINT16 yDensity;
};

// ---- the calls that may longjmp: C locals only ----

int jpegCreate(jpeg_compress_struct* cinfo, jpeg::ErrorManager* err) {
    // setjmp gives 0 when first reached; errorExit jumps back here with 1, so a fatal libjpeg
    // error becomes a return of 0 with its text in err->message.
    if (setjmp(err->jump)) return 0;
    jpeg_create_compress(cinfo);
    return 1;
}

// Arms err->jump again, because the point set in jpegCreate died when that function returned. Rows
// are pulled one at a time through `source` into `rowBuffer`.
int jpegEncode(jpeg_compress_struct* cinfo, jpeg::ErrorManager* err, unsigned char** buffer,
               unsigned long* size, const EncodeParams* p, JSAMPLE* rowBuffer, RowSource source,
               const void* context) {
    if (setjmp(err->jump)) return 0;
    jpeg_mem_dest(cinfo, buffer, size);
    cinfo->image_width = p->width;
    cinfo->image_height = p->height;
    cinfo->input_components = p->components;
    cinfo->in_color_space = p->colorSpace;
    // Reads in_color_space, so that is set before; it also resets the quality tables and JFIF
    // density, so those are set after.
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, p->quality, TRUE);
    cinfo->write_JFIF_header = TRUE;
    cinfo->density_unit = 1;  // dots per inch
    cinfo->X_density = p->xDensity;
    cinfo->Y_density = p->yDensity;
    jpeg_start_compress(cinfo, TRUE);
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (cinfo->next_scanline < cinfo->image_height) {
        source(context, cinfo->next_scanline, rowBuffer);
        JSAMPROW rows[1] = {rowBuffer};
        jpeg_write_scanlines(cinfo, rows, 1);
    }
    // Flushes the last coded data; the buffer pointer and size are final only after this.
    jpeg_finish_compress(cinfo);
    return 1;
}

// ---- the C++ side ----

struct Compressor {
    jpeg_compress_struct cinfo{};
    jpeg::ErrorManager err{};
    bool created = false;
    // Null with a size of 0 makes jpeg_mem_dest allocate the first block itself.
    unsigned char* buffer = nullptr;  // grown by libjpeg with malloc
    unsigned long size = 0;
    // jpeg_destroy_compress does not release the memory destination's buffer, hence the separate
    // free, which accepts null.
    ~Compressor() {
        if (created) jpeg_destroy_compress(&cinfo);
        std::free(buffer);
    }
};

struct SourceContext {
    const CxImage* image;
    const RGBQUAD* palette;  // 256 entries, for indexed pictures
    bool grey;
};

void fetchRow(const void* context, JDIMENSION y, JSAMPLE* row) {
    auto* c = static_cast<const SourceContext*>(context);
    const CxImage& img = *c->image;
    const uint32_t width = static_cast<uint32_t>(img.GetWidth());
    // The picture keeps its bottom row first while libjpeg wants the top one: with height 100, y =
    // 0 reads row 99.
    const uint8_t* src =
        img.GetBits(static_cast<int32_t>(img.GetHeight() - 1 - static_cast<int32_t>(y)));
    const uint32_t depth = img.GetBpp();
    if (depth == 24) {
        // The pixels are already blue, green, red, as JCS_EXT_BGR expects; copying width * 3 bytes
        // leaves out any row padding.
        std::memcpy(row, src, size_t(width) * 3);
        return;
    }
    for (uint32_t x = 0; x < width; ++x) {
        const RGBQUAD& q = c->palette[indexInRow(src, x, depth)];
        if (c->grey) {
            // All three channels are equal here, so any one is the grey level.
            row[x] = q.rgbRed;
        } else {
            row[3 * x] = q.rgbBlue;
            row[3 * x + 1] = q.rgbGreen;
            row[3 * x + 2] = q.rgbRed;
        }
    }
}

// Clamps before narrowing to 16 bits, where 70000 would otherwise wrap to 4464; a missing or
// negative resolution becomes 96.
UINT16 densityOf(int32_t dpi) {
    if (dpi < 1) return 96;
    return static_cast<UINT16>(dpi > 65535 ? 65535 : dpi);
}

}  // namespace

Status WriteJpg(const CxImage& image, std::vector<uint8_t>& out) {
    if (!image.IsValid() || image.GetWidth() <= 0 || image.GetHeight() <= 0) {
        return Status(ErrorCode::kUnsupported, "jpg: no picture to save");
    }
    const uint32_t depth = image.GetBpp();
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24) {
        return Status(ErrorCode::kUnsupported,
                      "jpg: unsupported bit depth " + std::to_string(depth));
    }
    // JPEG stores at most 65500 pixels a side.
    if (image.GetWidth() > 65500 || image.GetHeight() > 65500) {
        return Status(ErrorCode::kTooLarge, "jpg: picture too large for JPEG");
    }
    RGBQUAD palette[256];
    paletteOf256(image, palette);
    bool grey = false;
    if (depth <= 8) {
        // Checks just the entries the depth can address, 16 for 4 bits. One coloured entry gives
        // three components even if no pixel uses it.
        grey = true;
        for (uint32_t i = 0; i < (1u << depth); ++i)
            grey = grey && palette[i].rgbRed == palette[i].rgbGreen &&
                   palette[i].rgbGreen == palette[i].rgbBlue;
    }
    int quality = image.GetJpegQuality();
    if (quality <= 0) quality = 75;
    if (quality > 100) quality = 100;

    EncodeParams params{static_cast<JDIMENSION>(image.GetWidth()),
                        static_cast<JDIMENSION>(image.GetHeight()),
                        grey ? 1 : 3,
                        grey ? JCS_GRAYSCALE : JCS_EXT_BGR,
                        quality,
                        densityOf(image.GetXDPI()),
                        densityOf(image.GetYDPI())};
    std::vector<JSAMPLE> row(size_t(params.width) * params.components);
    SourceContext context{&image, palette, grey};

    Compressor c;
    // The error manager must be in place before jpegCreate, since jpeg_create_compress already
    // reports failures through cinfo.err.
    jpeg::install(c.err);
    c.cinfo.err = &c.err.mgr;
    if (!jpegCreate(&c.cinfo, &c.err)) {
        return Status(ErrorCode::kOutOfMemory, "jpg: out of memory");
    }
    c.created = true;
    if (!jpegEncode(&c.cinfo, &c.err, &c.buffer, &c.size, &params, row.data(), fetchRow,
                    &context)) {
        return Status(ErrorCode::kDamaged,
                      std::string("jpg: ") + (c.err.message[0] ? c.err.message : "cannot encode"));
    }
    // Copied because the destructor of `c` frees the buffer; `out` keeps its former contents on
    // every earlier return.
    out.assign(c.buffer, c.buffer + c.size);
    return Status::Ok();
}

}  // namespace codecs
