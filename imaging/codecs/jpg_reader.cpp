// SPDX-License-Identifier: GPL-2.0-or-later
// JPEG reader on libjpeg: colour to 24 bits, greyscale to 8 bits with a grey palette, CMYK and
// YCCK converted to 24 bits (Adobe files store CMYK inverted). A file that ends before its
// image data does is refused rather than shown with a grey lower part. The Exif orientation
// tag turns the decoded picture upright, as every viewer shows it.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "imaging/codecs/codec.h"
#include "imaging/codecs/codec_support.h"
#include "imaging/codecs/exif_orientation.h"
#include "imaging/codecs/jpeg_support.h"
#include "imaging/codecs/row_resampler.h"
#include "imaging/orientation.h"

namespace codecs {
namespace {

// Real progressive files use about ten scans; a crafted one can hold thousands of tiny scans,
// each of which makes libjpeg walk the whole coefficient buffer.
constexpr int kMaxScans = 1000;
// libjpeg's own working memory (the coefficient buffer of a progressive file is the big one).
constexpr long kMaxLibjpegMemory = 1024L * 1024 * 1024;

struct Progress {
    jpeg_progress_mgr mgr;  // first, so that cinfo->progress is also ours
};

void progressMonitor(j_common_ptr c) {
    if (!c->is_decompressor) return;
    auto* d = reinterpret_cast<j_decompress_ptr>(c);
    if (d->input_scan_number > kMaxScans) {
        reinterpret_cast<jpeg::ErrorManager*>(c->err)->tooManyScans = true;
        c->err->msg_code = JERR_NOTIMPL;
        (*c->err->error_exit)(c);
    }
}

// Where the decoder puts rows `y` onwards (top row first): fills `rows` with up to `most`
// places and returns how many.
using RowTargets = unsigned (*)(void* context, JDIMENSION y, JSAMPROW* rows, unsigned most);
// Told that `count` rows from `y` on were decoded into those places.
using RowsDecoded = void (*)(void* context, JDIMENSION y, unsigned count);
// How many rows from `y` on to skip (0: decode row `y`). Null decodes every row.
using RowsUnwanted = unsigned (*)(void* context, JDIMENSION y);

// Rows asked of the decoder at once: a whole row of blocks at the largest sampling, so that
// it decodes straight into the picture rather than through its own spare rows.
constexpr unsigned kRowsAtOnce = 16;

// ---- the calls that may longjmp: C locals only ----

int jpegCreate(jpeg_decompress_struct* cinfo, jpeg::ErrorManager* err) {
    if (setjmp(err->jump)) return 0;
    jpeg_create_decompress(cinfo);
    return 1;
}

int jpegReadHeader(jpeg_decompress_struct* cinfo, jpeg::ErrorManager* err, const uint8_t* data,
                   unsigned long size) {
    if (setjmp(err->jump)) return 0;
    cinfo->mem->max_memory_to_use = kMaxLibjpegMemory;
    jpeg_mem_src(cinfo, data, size);
    jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xFFFF);  // Exif, for the orientation
    jpeg_read_header(cinfo, TRUE);
    return 1;
}

int jpegCalcOutput(jpeg_decompress_struct* cinfo, jpeg::ErrorManager* err) {
    if (setjmp(err->jump)) return 0;
    jpeg_calc_output_dimensions(cinfo);
    return 1;
}

int jpegDecodeRows(jpeg_decompress_struct* cinfo, jpeg::ErrorManager* err, RowTargets targets,
                   RowsDecoded decoded, RowsUnwanted unwanted, void* context) {
    if (setjmp(err->jump)) return 0;
    jpeg_start_decompress(cinfo);
    JSAMPROW rows[kRowsAtOnce];
    while (cinfo->output_scanline < cinfo->output_height) {
        const JDIMENSION y = cinfo->output_scanline;
        if (const unsigned skip = unwanted ? unwanted(context, y) : 0) {
            // Skipped rows still pass through the entropy decoder, but not the inverse
            // transform, upsampling or colour conversion.
            if (jpeg_skip_scanlines(cinfo, skip) == 0) return 0;
            if (err->truncated) return 0;
            continue;
        }
        const unsigned wanted = targets(context, y, rows, kRowsAtOnce);
        const JDIMENSION got = jpeg_read_scanlines(cinfo, rows, wanted);
        if (got == 0) return 0;
        if (err->truncated) return 0;  // the rest would only be filler
        decoded(context, y, got);
    }
    return 1;
}

// ---- the C++ side ----

struct Decompressor {
    jpeg_decompress_struct cinfo{};
    jpeg::ErrorManager err{};
    Progress progress{};
    bool created = false;
    ~Decompressor() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

enum class Layout { Grey, Bgr, Cmyk, CmykInverted };

struct SinkContext {
    CxImage* image;
    Layout layout;
    uint32_t width;
    uint32_t height;
    JSAMPLE* scratch;  // one row of four-channel samples, for CMYK
    // Resampling while decoding: rows go through `rows` (kRowsAtOnce of them, or one for
    // CMYK) and `bgr` (one converted CMYK row) to the resampler instead of into the picture.
    RowResampler* resampler = nullptr;
    JSAMPLE* rows = nullptr;
    size_t rowBytes = 0;
    JSAMPLE* bgr = nullptr;
};

// The four CMYK samples of each pixel of `row` as blue, green and red in `dst`.
void cmykToBgr(Layout layout, const JSAMPLE* row, uint8_t* dst, uint32_t width) {
    for (uint32_t x = 0; x < width; ++x, row += 4, dst += 3) {
        unsigned cc = row[0], m = row[1], yy = row[2], k = row[3];
        if (layout == Layout::Cmyk) cc = 255 - cc, m = 255 - m, yy = 255 - yy, k = 255 - k;
        // Inverted samples hold 255 - ink, so each channel is (255 - ink) * (255 - black).
        dst[2] = static_cast<uint8_t>((cc * k + 127) / 255);
        dst[1] = static_cast<uint8_t>((m * k + 127) / 255);
        dst[0] = static_cast<uint8_t>((yy * k + 127) / 255);
    }
}

// Grey and blue-green-red rows go straight into the picture; CMYK rows one at a time through
// the scratch row.
unsigned rowTargets(void* context, JDIMENSION y, JSAMPROW* rows, unsigned most) {
    auto* c = static_cast<SinkContext*>(context);
    if (c->layout == Layout::Cmyk || c->layout == Layout::CmykInverted) {
        rows[0] = c->scratch;
        return 1;
    }
    const unsigned count = std::min<unsigned>(most, c->height - y);
    for (unsigned i = 0; i < count; ++i)
        rows[i] = c->image->GetBits(static_cast<int32_t>(c->height - 1 - (y + i)));
    return count;
}

void rowsDecoded(void* context, JDIMENSION y, unsigned count) {
    auto* c = static_cast<SinkContext*>(context);
    if (c->layout != Layout::Cmyk && c->layout != Layout::CmykInverted) return;
    for (unsigned i = 0; i < count; ++i)
        cmykToBgr(c->layout, c->scratch,
                  c->image->GetBits(static_cast<int32_t>(c->height - 1 - (y + i))), c->width);
}

unsigned unwantedRows(void* context, JDIMENSION y) {
    auto* c = static_cast<SinkContext*>(context);
    unsigned count = 0;
    while (y + count < c->height && !c->resampler->Wants(y + count)) ++count;
    // A lone row is decoded and dropped: skipping it saves little and splits the reads.
    return count >= 2 ? count : 0;
}

unsigned resampledTargets(void* context, JDIMENSION y, JSAMPROW* rows, unsigned most) {
    auto* c = static_cast<SinkContext*>(context);
    const bool cmyk = c->layout == Layout::Cmyk || c->layout == Layout::CmykInverted;
    unsigned count = std::min<unsigned>(cmyk ? 1 : most, c->height - y);
    // Stop before the next run of unwanted rows, which is skipped rather than decoded.
    for (unsigned i = 1; i < count; ++i)
        if (unwantedRows(context, y + i) > 0) count = i;
    for (unsigned i = 0; i < count; ++i) rows[i] = c->rows + c->rowBytes * i;
    return count;
}

void resampledRows(void* context, JDIMENSION y, unsigned count) {
    auto* c = static_cast<SinkContext*>(context);
    const bool cmyk = c->layout == Layout::Cmyk || c->layout == Layout::CmykInverted;
    for (unsigned i = 0; i < count; ++i) {
        if (!c->resampler->Wants(y + i)) continue;  // a lone unwanted row
        const JSAMPLE* row = c->rows + c->rowBytes * i;
        if (cmyk) {
            cmykToBgr(c->layout, row, c->bgr, c->width);
            row = c->bgr;
        }
        c->resampler->Put(y + i, row, nullptr);
    }
}

// The orientation of the first Exif block among the saved APP1 markers; 0 without one.
int exifOrientation(const jpeg_decompress_struct& cinfo) {
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 1 || !m->data) continue;
        const Bytes payload(m->data, m->data_length);
        if (payload.size() >= 6 && std::memcmp(payload.data(), "Exif\0\0", 6) == 0)
            return OrientationFromExifApp1(payload);
    }
    return 0;
}

std::string libjpegReason(const jpeg::ErrorManager& err, const char* fallback) {
    if (err.tooManyScans) return "jpg: too many progressive scans";
    if (err.message[0]) return std::string("jpg: ") + err.message;
    return fallback;
}

// The resolution of a JFIF header in dots per inch (0 where it rounds to nothing); false
// without one.
bool jfifDpi(const jpeg_decompress_struct& cinfo, int32_t& x, int32_t& y) {
    if (!cinfo.saw_JFIF_marker || cinfo.X_density == 0 || cinfo.Y_density == 0) return false;
    if (cinfo.density_unit == 1) {
        x = cinfo.X_density;
        y = cinfo.Y_density;
        return true;
    }
    if (cinfo.density_unit == 2) {  // dots per centimetre
        x = static_cast<int32_t>(cinfo.X_density * 2.54 + 0.5);
        y = static_cast<int32_t>(cinfo.Y_density * 2.54 + 0.5);
        return true;
    }
    return false;
}

// With a size to resample to, the picture is made at that size while decoding (RowResampler)
// from a picture carrying the descriptive information it already has; kUnsupported then
// means "decode whole instead".
Status readJpgResampled(Decompressor& d, Layout layout, uint32_t components,
                        const ResampleSize& size, CxImage& image) {
    const uint32_t width = d.cinfo.image_width;
    const uint32_t height = d.cinfo.image_height;
    const int orientation = exifOrientation(d.cinfo);
    const bool across = orientation >= 5 && orientation <= 8;
    struct {
        long width = 0, height = 0;
    } to;
    if (!size(across ? height : width, across ? width : height, to.width, to.height) ||
        !RowResampler::Applies(width, height, orientation, to.width, to.height))
        return Status(ErrorCode::kUnsupported, "jpg: same size, read whole");

    // The information the whole picture would carry once decoded and turned upright.
    ImageInfo info = image.GetInfo();
    info.formatCode = static_cast<int32_t>(ImageFormat::Jpg);
    int32_t xDpi = 0, yDpi = 0;
    if (jfifDpi(d.cinfo, xDpi, yDpi)) {
        info.xDpi = xDpi > 0 ? xDpi : 96;
        info.yDpi = yDpi > 0 ? yDpi : 96;
    }
    if (orientation >= 5 && orientation <= 8) std::swap(info.xDpi, info.yDpi);
    info.lastValid = false;

    std::array<RGBQUAD, 256> grey{};
    for (int i = 0; i < 256; ++i) grey[i] = MakeRgb(uint8_t(i), uint8_t(i), uint8_t(i));
    RowResampler resampler;
    if (!resampler.Start(width, height, orientation, to.width, to.height,
                         layout == Layout::Grey ? 8 : 24, grey.data(), false, info))
        return failDecode(image, ErrorCode::kOutOfMemory, "jpg: out of memory");

    const bool cmyk = layout == Layout::Cmyk || layout == Layout::CmykInverted;
    const size_t rowBytes = size_t(width) * components;
    std::vector<JSAMPLE> rows(rowBytes * (cmyk ? 1 : kRowsAtOnce));
    std::vector<JSAMPLE> bgr(cmyk ? size_t(width) * 3 : 0);
    SinkContext context{&image, layout, width, height, nullptr};
    context.resampler = &resampler;
    context.rows = rows.data();
    context.rowBytes = rowBytes;
    context.bgr = bgr.data();
    if (!jpegDecodeRows(&d.cinfo, &d.err, resampledTargets, resampledRows, unwantedRows, &context))
        return failDecode(image, ErrorCode::kDamaged, libjpegReason(d.err, "jpg: cannot decode"));
    if (d.err.truncated)
        return failDecode(image, ErrorCode::kDamaged, "jpg: file ends before the image data does");
    resampler.Finish(image);
    return Status::Ok();
}

// The DCT scale (M / 8) at which a picture of width x height decodes to at least
// leastWidth x leastHeight: the smallest that does, 8 (the whole size) when none smaller does.
unsigned leastDctScale(uint32_t width, uint32_t height, long leastWidth, long leastHeight) {
    for (unsigned m = 1; m < 8; ++m) {
        const uint64_t w = (uint64_t(width) * m + 7) / 8, h = (uint64_t(height) * m + 7) / 8;
        if (w >= uint64_t(std::max(1L, leastWidth)) && h >= uint64_t(std::max(1L, leastHeight)))
            return m;
    }
    return 8;
}

Status readJpg(Bytes data, CxImage& image, const ResampleSize* resample,
               const ResampleSize* least = nullptr) {
    if (data.size() < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF)
        return failDecode(image, ErrorCode::kNotThisFormat, "jpg: not a JPEG file");

    Decompressor d;
    jpeg::install(d.err);
    d.cinfo.err = &d.err.mgr;
    if (!jpegCreate(&d.cinfo, &d.err))
        return failDecode(image, ErrorCode::kOutOfMemory, "jpg: out of memory");
    d.created = true;
    d.progress.mgr.progress_monitor = progressMonitor;
    d.cinfo.progress = &d.progress.mgr;

    if (!jpegReadHeader(&d.cinfo, &d.err, data.data(), static_cast<unsigned long>(data.size())))
        return failDecode(image, ErrorCode::kDamaged, libjpegReason(d.err, "jpg: bad header"));

    uint32_t width = d.cinfo.image_width;
    uint32_t height = d.cinfo.image_height;
    if (!imaging::withinBudget(width, height))
        return failDecode(image, ErrorCode::kTooLarge,
                          "jpg: picture size " + std::to_string(width) + "x" +
                              std::to_string(height) + " is out of range");

    // Huffman coding spends at least one bit on every block of a progressive file's first
    // scan and two (DC and end of block) in a sequential scan, so a few hundred bytes cannot
    // hold a picture of millions of blocks: refuse before allocating for it. (Arithmetic
    // coding has no such floor.)
    if (!d.cinfo.arith_code && d.cinfo.num_components > 0) {
        uint64_t fewestBlocks = UINT64_MAX;
        for (int c = 0; c < d.cinfo.num_components; ++c) {
            const jpeg_component_info& comp = d.cinfo.comp_info[c];
            fewestBlocks = std::min<uint64_t>(
                fewestBlocks, uint64_t(comp.width_in_blocks) * comp.height_in_blocks);
        }
        const uint64_t bitsPerBlock = d.cinfo.progressive_mode ? 1 : 2;
        if (uint64_t(data.size()) * 8 < fewestBlocks * bitsPerBlock)
            return failDecode(image, ErrorCode::kDamaged,
                              "jpg: file too short for the declared size");
    }

    Layout layout;
    uint32_t components;
    switch (d.cinfo.jpeg_color_space) {
        case JCS_GRAYSCALE:
            d.cinfo.out_color_space = JCS_GRAYSCALE;
            layout = Layout::Grey;
            components = 1;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            d.cinfo.out_color_space = JCS_CMYK;  // libjpeg turns YCCK into CMYK
            layout = d.cinfo.saw_Adobe_marker ? Layout::CmykInverted : Layout::Cmyk;
            components = 4;
            break;
        default:
            d.cinfo.out_color_space = JCS_EXT_BGR;
            layout = Layout::Bgr;
            components = 3;
            break;
    }

    if (resample) return readJpgResampled(d, layout, components, *resample, image);
    if (least) {
        // Decoded straight at a smaller DCT scale: libjpeg then computes fewer samples.
        const int orientation = exifOrientation(d.cinfo);
        const bool across = orientation >= 5 && orientation <= 8;
        long leastWidth = 0, leastHeight = 0;
        if ((*least)(across ? height : width, across ? width : height, leastWidth, leastHeight)) {
            if (across) std::swap(leastWidth, leastHeight);
            d.cinfo.scale_num = leastDctScale(width, height, leastWidth, leastHeight);
            d.cinfo.scale_denom = 8;
            if (!jpegCalcOutput(&d.cinfo, &d.err))
                return failDecode(image, ErrorCode::kDamaged,
                                  libjpegReason(d.err, "jpg: cannot decode"));
            width = d.cinfo.output_width;
            height = d.cinfo.output_height;
        }
    }

    if (Status s = createChecked(image, width, height, layout == Layout::Grey ? 8 : 24,
                                 ImageFormat::Jpg, "jpg");
        !s)
        return s;
    if (layout == Layout::Grey) image.SetGrayPalette();
    std::vector<JSAMPLE> scratch(components == 4 ? size_t(width) * components : 0);
    SinkContext context{&image, layout, width, height, scratch.data()};
    if (!jpegDecodeRows(&d.cinfo, &d.err, rowTargets, rowsDecoded, nullptr, &context))
        return failDecode(image, ErrorCode::kDamaged, libjpegReason(d.err, "jpg: cannot decode"));
    if (d.err.truncated)
        return failDecode(image, ErrorCode::kDamaged, "jpg: file ends before the image data does");

    int32_t xDpi = 0, yDpi = 0;
    if (jfifDpi(d.cinfo, xDpi, yDpi)) {
        image.SetXDPI(xDpi);
        image.SetYDPI(yDpi);
    }
    if (!imaging::ApplyOrientation(image, exifOrientation(d.cinfo)))
        return failDecode(image, ErrorCode::kOutOfMemory, "jpg: out of memory");
    return Status::Ok();
}

}  // namespace

Status ReadJpgReduced(Bytes data, const ResampleSize& least, CxImage& image) {
    return decodeGuarded(image, "jpg", [&] { return readJpg(data, image, nullptr, &least); });
}

Status ReadJpg(Bytes data, int32_t, CxImage& image) {
    return decodeGuarded(image, "jpg", [&] { return readJpg(data, image, nullptr); });
}

Status ReadJpgResampled(Bytes data, const ResampleSize& size, CxImage& image) {
    return decodeGuarded(image, "jpg", [&] { return readJpg(data, image, &size); });
}

}  // namespace codecs
