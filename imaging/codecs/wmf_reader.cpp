// SPDX-License-Identifier: GPL-2.0-or-later
// Windows metafiles, played by real renderers: WMF (placeable or not) through libwmf's gd
// device, EMF through libemf2svg and librsvg. The result is a 24-bit picture of the
// metafile's own size at 96 dpi, drawn on white.
//
// Before a file reaches either library its record framing is walked here: every record must
// lie inside the data and the chain must end in an end-of-file record. The libraries trust
// record sizes more than they should; this keeps truncated and garbled files away from them.
#include <cairo.h>
#include <emf2svg.h>
#include <librsvg/rsvg.h>
#include <libwmf/api.h>
#include <libwmf/gd.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "imaging/codecs/byte_cursor.h"
#include "imaging/codecs/codec_support.h"

namespace codecs {
namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableSize = 22;
constexpr size_t kWmfHeaderSize = 18;
constexpr uint16_t kMetaEof = 0x0000;
constexpr uint32_t kEmrHeader = 1;
constexpr uint32_t kEmrEof = 14;
constexpr uint32_t kEmrSetViewportExtEx = 11;
constexpr uint32_t kEmrSetMapMode = 17;
constexpr uint32_t kEmrComment = 70;
constexpr uint32_t kEmfPlusComment = 0x2B464D45;  // "EMF+"
constexpr uint16_t kEmfPlusHeader = 0x4001;
constexpr uint16_t kEmfPlusDual = 0x0001;  // plain records draw everything as well
constexpr uint32_t kMmIsotropic = 7, kMmAnisotropic = 8;
constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr size_t kEmfMinHeader = 88;

enum class Kind { None, Placeable, Standard, Emf };

Kind kindOf(Bytes data) {
    if (data.size() >= 4 && loadU32le(data.data()) == kPlaceableKey) return Kind::Placeable;
    if (data.size() >= 44 && loadU32le(data.data()) == kEmrHeader &&
        loadU32le(&data[40]) == kEmfSignature)
        return Kind::Emf;
    if (data.size() >= kWmfHeaderSize) {
        const uint16_t type = loadU16le(data.data());
        if ((type == 1 || type == 2) && loadU16le(&data[2]) == 9) return Kind::Standard;
    }
    return Kind::None;
}

// ---- WMF ----

struct WmfLayout {
    size_t length = 0;           // up to and including the end-of-file record
    uint32_t largestRecord = 0;  // in 16-bit words
};

// Walks the records after the standard header at `start`. Sizes are in 16-bit words.
Status walkWmf(Bytes data, size_t start, WmfLayout& layout) {
    ByteCursor in(data, start);
    const uint16_t type = in.u16le();
    const uint16_t headerWords = in.u16le();
    const uint16_t version = in.u16le();
    in.skip(12);
    if (!in.ok() || (type != 1 && type != 2) || headerWords != 9 ||
        (version != 0x0100 && version != 0x0300)) {
        return Status(ErrorCode::kNotThisFormat, "wmf: not a metafile");
    }
    while (true) {
        const size_t recordStart = in.pos();
        const uint32_t words = in.u32le();
        const uint16_t function = in.u16le();
        if (!in.ok() || words < 3 || uint64_t(words) * 2 > data.size() - recordStart) {
            return Status(ErrorCode::kDamaged, "wmf: records past end of file");
        }
        layout.largestRecord = std::max(layout.largestRecord, words);
        if (function == kMetaEof) {
            layout.length = recordStart + uint64_t(words) * 2;
            return Status::Ok();
        }
        in.seek(recordStart + uint64_t(words) * 2);
    }
}

struct WmfApi {
    wmfAPI* api = nullptr;
    bool open = false;
    ~WmfApi() {
        if (open) wmf_mem_close(api);
        if (api) wmf_api_destroy(api);
    }
};

int collectPng(void* context, char* buffer, int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    if (length <= 0) return length;
    try {
        out->insert(out->end(), buffer, buffer + length);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return length;
}

// The gd device's PNG, as BGR rows top row first.
Status pngToPicture(const std::vector<uint8_t>& pngData, uint32_t width, uint32_t height,
                    CxImage& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, pngData.data(), pngData.size()))
        return failDecode(image, ErrorCode::kDamaged, "wmf: the renderer gave no picture");
    if (png.width != width || png.height != height) {
        png_image_free(&png);
        return failDecode(image, ErrorCode::kDamaged,
                          "wmf: the renderer gave a picture of another size");
    }
    png.format = PNG_FORMAT_BGR;
    std::vector<uint8_t> rows(PNG_IMAGE_SIZE(png));
    const png_color white{255, 255, 255};
    if (!png_image_finish_read(&png, &white, rows.data(), 0, nullptr))
        return failDecode(image, ErrorCode::kDamaged, "wmf: the renderer gave no picture");
    if (Status s = createChecked(image, width, height, 24, ImageFormat::Wmf, "wmf"); !s) return s;
    for (uint32_t row = 0; row < height; ++row) {
        uint8_t* bits = image.GetBits(static_cast<int32_t>(height - 1 - row));
        std::memset(bits, 0, image.GetEffWidth());
        std::memcpy(bits, rows.data() + size_t(row) * width * 3, size_t(width) * 3);
    }
    return Status::Ok();
}

Status decodeWmf(Bytes data, bool placeable, CxImage& image) {
    // The placeable header gives the picture's extent in its own units per inch.
    int32_t boxWidth = 0, boxHeight = 0;
    uint16_t inch = 0;
    if (placeable) {
        if (data.size() < kPlaceableSize + kWmfHeaderSize)
            return failDecode(image, ErrorCode::kNotThisFormat, "wmf: not a metafile");
        boxWidth = std::abs(int32_t(int16_t(loadU16le(&data[10]))) - int16_t(loadU16le(&data[6])));
        boxHeight = std::abs(int32_t(int16_t(loadU16le(&data[12]))) - int16_t(loadU16le(&data[8])));
        inch = loadU16le(&data[14]);
        if (inch == 0 || boxWidth == 0 || boxHeight == 0)
            return failDecode(image, ErrorCode::kDamaged, "wmf: empty picture");
    }
    WmfLayout layout;
    if (Status walk = walkWmf(data, placeable ? kPlaceableSize : 0, layout); !walk)
        return failDecode(image, std::move(walk));

    WmfApi w;
    wmfAPI_Options options{};
    options.function = wmf_gd_function;
    const unsigned long flags =
        WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (wmf_api_create(&w.api, flags, &options) != wmf_E_None) {
        w.api = nullptr;  // a failed create has already cleaned up after itself
        return failDecode(image, ErrorCode::kDamaged, "wmf: renderer unavailable");
    }
    wmf_gd_t* device = WMF_GD_GetData(w.api);
    if (!(device->flags & WMF_GD_SUPPORTS_PNG))
        return failDecode(image, ErrorCode::kDamaged, "wmf: renderer unavailable");

    std::vector<uint8_t> copy(data.begin(),
                              data.begin() + static_cast<std::ptrdiff_t>(layout.length));
    // libwmf sizes its buffers from the header's file size and largest-record fields: a
    // header claiming a record of gigabytes makes it allocate gigabytes, and one claiming too
    // small a record lets it write past its buffer. The walk above measured both.
    const size_t header = placeable ? kPlaceableSize : 0;
    const uint32_t fileWords = static_cast<uint32_t>((layout.length - header) / 2);
    for (int i = 0; i < 4; ++i) {
        copy[header + 6 + i] = static_cast<uint8_t>(fileWords >> (8 * i));
        copy[header + 12 + i] = static_cast<uint8_t>(layout.largestRecord >> (8 * i));
    }
    if (wmf_mem_open(w.api, copy.data(), static_cast<long>(copy.size())) != wmf_E_None)
        return failDecode(image, ErrorCode::kNotThisFormat, "wmf: not a metafile");
    w.open = true;
    wmfD_Rect box{};
    if (wmf_scan(w.api, 0, &box) != wmf_E_None)
        return failDecode(image, ErrorCode::kDamaged, "wmf: cannot read the records");

    // The size is the one libwmf gives the file: from the placeable header's extent and units
    // per inch, at 96 dpi; without that header there is no physical size, and a logical unit
    // of the drawing's extent becomes a pixel, as libwmf's own converter draws it (its
    // display size at 72 dpi is that count of units).
    unsigned int displayWidth = 0, displayHeight = 0;
    const unsigned int dpi = placeable ? 96 : 72;
    if (wmf_display_size(w.api, &displayWidth, &displayHeight, dpi, dpi) != wmf_E_None)
        return failDecode(image, ErrorCode::kDamaged, "wmf: cannot read the records");
    const double width = displayWidth, height = displayHeight;
    // The frame, in libwmf's drawing units. A placeable file drawn in plain points (no window
    // mapping) shows its whole declared extent, margins included. When the file maps its
    // window elsewhere (anisotropic mapping, window origin and extent), the drawing lies
    // outside that extent in libwmf's units, and the frame is what the records draw, as
    // libwmf's own converters show it.
    if (placeable) {
        const wmfD_Rect declared{{0, 0},
                                 {float(boxWidth * 72.0 / inch), float(boxHeight * 72.0 / inch)}};
        const float slackX = (declared.BR.x - declared.TL.x) * 0.01f + 0.5f;
        const float slackY = (declared.BR.y - declared.TL.y) * 0.01f + 0.5f;
        if (box.TL.x >= declared.TL.x - slackX && box.TL.y >= declared.TL.y - slackY &&
            box.BR.x <= declared.BR.x + slackX && box.BR.y <= declared.BR.y + slackY)
            box = declared;
    }
    if (!(width >= 1 && height >= 1) || !imaging::withinBudget(uint64_t(width), uint64_t(height)))
        return failDecode(image, ErrorCode::kTooLarge, "wmf: picture size out of range");
    if (!(box.BR.x > box.TL.x) || !(box.BR.y > box.TL.y))
        return failDecode(image, ErrorCode::kDamaged, "wmf: empty picture");

    std::vector<uint8_t> pngData;
    device->type = wmf_gd_png;
    device->flags |= WMF_GD_OUTPUT_MEMORY | WMF_GD_OWN_BUFFER;
    device->sink.context = &pngData;
    device->sink.function = collectPng;
    device->bbox = box;
    device->width = static_cast<unsigned int>(width);
    device->height = static_cast<unsigned int>(height);
    if (wmf_play(w.api, 0, &box) != wmf_E_None)
        return failDecode(image, ErrorCode::kDamaged, "wmf: cannot play the records");
    return pngToPicture(pngData, device->width, device->height, image);
}

// ---- EMF ----

struct EmfHeader {
    int32_t boundsLeft = 0, boundsTop = 0, boundsRight = 0, boundsBottom = 0;
    int32_t frameLeft = 0, frameTop = 0, frameRight = 0, frameBottom = 0;
    int32_t devicePx = 0, devicePy = 0, deviceMmX = 0, deviceMmY = 0;
    size_t length = 0;  // up to and including the end-of-file record
    uint32_t records = 1;
    bool setsViewportExtent = false;
    std::vector<size_t> scalingMapModes;  // ends of the records choosing a scaled mapping
    bool plusOnly = false;      // EMF+ records that say the plain ones do not draw everything
    bool plainDrawing = false;  // any record but the header, comments and the end
};

// Looks at the EMF+ header record at the start of a comment's data, if it is one.
void readEmfPlusComment(Bytes data, size_t pos, uint32_t size, EmfHeader& h) {
    if (size < 20) return;  // too short for an identifier and a record's type and flags
    ByteCursor rec(data.subspan(0, pos + size), pos + 8);
    const uint32_t dataSize = rec.u32le();
    const uint32_t identifier = rec.u32le();
    const uint16_t type = rec.u16le();
    const uint16_t flags = rec.u16le();
    if (!rec.ok() || dataSize < 8 || dataSize > size - 12 || identifier != kEmfPlusComment) return;
    if (type == kEmfPlusHeader && !(flags & kEmfPlusDual)) h.plusOnly = true;
}

Status walkEmf(Bytes data, EmfHeader& h) {
    ByteCursor in(data);
    in.u32le();
    const uint32_t headerSize = in.u32le();
    h.boundsLeft = in.i32le();
    h.boundsTop = in.i32le();
    h.boundsRight = in.i32le();
    h.boundsBottom = in.i32le();
    h.frameLeft = in.i32le();
    h.frameTop = in.i32le();
    h.frameRight = in.i32le();
    h.frameBottom = in.i32le();
    in.skip(32);  // signature, version, bytes, records, handles, reserved, description
    h.devicePx = in.i32le();
    h.devicePy = in.i32le();
    h.deviceMmX = in.i32le();
    h.deviceMmY = in.i32le();
    if (!in.ok() || headerSize < kEmfMinHeader || headerSize % 4 || headerSize > data.size()) {
        return Status(ErrorCode::kNotThisFormat, "wmf: not a metafile");
    }
    size_t pos = headerSize;
    while (true) {
        ByteCursor rec(data, pos);
        const uint32_t type = rec.u32le();
        const uint32_t size = rec.u32le();
        if (!rec.ok() || size < 8 || size % 4 || size > data.size() - pos) {
            return Status(ErrorCode::kDamaged, "wmf: records past end of file");
        }
        if (type == kEmrSetViewportExtEx) h.setsViewportExtent = true;
        if (type == kEmrComment) {
            readEmfPlusComment(data, pos, size, h);
        } else if (type != kEmrEof) {
            h.plainDrawing = true;
        }
        if (type == kEmrSetMapMode && size >= 12) {
            const uint32_t mode = loadU32le(&data[pos + 8]);
            if (mode == kMmIsotropic || mode == kMmAnisotropic)
                h.scalingMapModes.push_back(pos + size);
        }
        pos += size;
        ++h.records;
        if (type == kEmrEof) {
            h.length = pos;
            return Status::Ok();
        }
    }
}

struct GObjectUnref {
    void operator()(void* p) const { g_object_unref(p); }
};
struct SurfaceDestroy {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoDestroy {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

Status decodeEmf(Bytes data, CxImage& image) {
    EmfHeader h;
    if (Status walk = walkEmf(data, h); !walk) return failDecode(image, std::move(walk));
    // Such a drawing is not read: said, rather than shown as an empty page.
    if (h.plusOnly && !h.plainDrawing)
        return failDecode(image, ErrorCode::kUnsupported,
                          "wmf: the drawing is made of EMF+ records only, which are not read");
    // The frame is in hundredths of a millimetre.
    const double frameW = std::abs(double(h.frameRight) - h.frameLeft);
    const double frameH = std::abs(double(h.frameBottom) - h.frameTop);
    const double width = std::round(frameW * 96.0 / 2540.0);
    const double height = std::round(frameH * 96.0 / 2540.0);
    if (!(width >= 1 && height >= 1))
        return failDecode(image, ErrorCode::kDamaged, "wmf: empty picture");
    if (!imaging::withinBudget(uint64_t(width), uint64_t(height)))
        return failDecode(image, ErrorCode::kTooLarge, "wmf: picture size out of range");

    // A scaled mapping whose viewport extent the file never sets keeps the device's default
    // of 1 x 1, so logical units stay device units; libemf2svg takes the missing extent as 0
    // and draws everything at one point. The default is written out after each such record.
    std::vector<char> copy;
    copy.reserve(h.length + h.scalingMapModes.size() * 16);
    {
        size_t from = 0;
        const std::vector<size_t> none;
        for (size_t at : h.setsViewportExtent ? none : h.scalingMapModes) {
            copy.insert(copy.end(), data.begin() + static_cast<std::ptrdiff_t>(from),
                        data.begin() + static_cast<std::ptrdiff_t>(at));
            for (uint32_t v : {kEmrSetViewportExtEx, 16u, 1u, 1u})
                for (int i = 0; i < 4; ++i) copy.push_back(static_cast<char>(v >> (8 * i)));
            ++h.records;
            from = at;
        }
        copy.insert(copy.end(), data.begin() + static_cast<std::ptrdiff_t>(from),
                    data.begin() + static_cast<std::ptrdiff_t>(h.length));
        h.length = copy.size();
    }
    // The header's size fields are made true, and the optional description and pixel format
    // (not needed for drawing) are dropped, so that no offset in the header points outside.
    const auto put32 = [&copy](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) copy[at + i] = static_cast<char>(v >> (8 * i));
    };
    put32(48, static_cast<uint32_t>(h.length));
    put32(52, h.records);
    put32(60, 0);  // description length
    put32(64, 0);  // description offset
    if (loadU32le(&data[4]) >= 100) {
        put32(88, 0);  // pixel format size
        put32(92, 0);  // pixel format offset
    }
    generatorOptions options{};
    options.nameSpace = nullptr;
    options.verbose = false;
    options.emfplus = false;  // dual files carry plain records for every drawing as well
    options.svgDelimiter = true;
    char* svg = nullptr;
    size_t svgLength = 0;
    const int converted = emf2svg(copy.data(), copy.size(), &svg, &svgLength, &options);
    std::unique_ptr<char, decltype(&std::free)> svgOwner(svg, &std::free);
    if (!converted || !svg || svgLength == 0)
        return failDecode(image, ErrorCode::kDamaged, "wmf: cannot read the records");

    GError* error = nullptr;
    std::unique_ptr<RsvgHandle, GObjectUnref> handle(
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg), svgLength, &error));
    if (error) g_error_free(error);
    if (!handle) return failDecode(image, ErrorCode::kDamaged, "wmf: cannot render the records");
    double svgW = 0, svgH = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &svgW, &svgH) || !(svgW > 0) ||
        !(svgH > 0))
        return failDecode(image, ErrorCode::kDamaged, "wmf: empty picture");

    const int w = static_cast<int>(width), hgt = static_cast<int>(height);
    std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, hgt));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return failDecode(image, ErrorCode::kOutOfMemory, "wmf: out of memory");
    std::unique_ptr<cairo_t, CairoDestroy> cr(cairo_create(surface.get()));
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    // The SVG's origin is the corner of the drawn bounds, in device pixels of the reference
    // device; the picture is the frame, converted to those pixels and stretched to fit.
    if (h.devicePx > 0 && h.devicePy > 0 && h.deviceMmX > 0 && h.deviceMmY > 0) {
        const double pxPerFrameX = double(h.devicePx) / (double(h.deviceMmX) * 100.0);
        const double pxPerFrameY = double(h.devicePy) / (double(h.deviceMmY) * 100.0);
        const double frameLeftPx = std::min(h.frameLeft, h.frameRight) * pxPerFrameX;
        const double frameTopPx = std::min(h.frameTop, h.frameBottom) * pxPerFrameY;
        const double frameWPx = frameW * pxPerFrameX, frameHPx = frameH * pxPerFrameY;
        // Some producers draw at negative y (a y-up drawing) while the frame says 0 and
        // upwards: the drawing then lies wholly outside the frame and the picture would be
        // blank. The drawn bounds frame such a picture instead.
        const double boundsW = double(h.boundsRight) - h.boundsLeft,
                     boundsH = double(h.boundsBottom) - h.boundsTop;
        const double overlapW = std::min<double>(h.boundsRight, frameLeftPx + frameWPx) -
                                std::max<double>(h.boundsLeft, frameLeftPx);
        const double overlapH = std::min<double>(h.boundsBottom, frameTopPx + frameHPx) -
                                std::max<double>(h.boundsTop, frameTopPx);
        const bool drawnOutside =
            boundsW > 0 && boundsH > 0 &&
            (overlapW <= 0 || overlapH <= 0 || overlapW * overlapH < 0.5 * boundsW * boundsH);
        if (drawnOutside) {
            cairo_scale(cr.get(), width / boundsW, height / boundsH);
        } else {
            cairo_scale(cr.get(), width / frameWPx, height / frameHPx);
            cairo_translate(cr.get(), h.boundsLeft - frameLeftPx, h.boundsTop - frameTopPx);
        }
    } else {
        cairo_scale(cr.get(), width / svgW, height / svgH);
    }
    const RsvgRectangle viewport{0, 0, svgW, svgH};
    if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error)) {
        if (error) g_error_free(error);
        return failDecode(image, ErrorCode::kDamaged, "wmf: cannot render the records");
    }
    cairo_surface_flush(surface.get());

    if (Status s = createChecked(image, w, hgt, 24, ImageFormat::Wmf, "wmf"); !s) return s;
    const uint8_t* pixels = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int row = 0; row < hgt; ++row) {
        const uint32_t* src = reinterpret_cast<const uint32_t*>(pixels + size_t(row) * stride);
        uint8_t* bits = image.GetBits(hgt - 1 - row);
        std::memset(bits, 0, image.GetEffWidth());
        for (int x = 0; x < w; ++x) {
            bits[x * 3] = static_cast<uint8_t>(src[x]);
            bits[x * 3 + 1] = static_cast<uint8_t>(src[x] >> 8);
            bits[x * 3 + 2] = static_cast<uint8_t>(src[x] >> 16);
        }
    }
    return Status::Ok();
}

Status decodeMetafile(Bytes data, CxImage& image) {
    switch (kindOf(data)) {
        case Kind::Placeable:
            return decodeWmf(data, true, image);
        case Kind::Standard:
            return decodeWmf(data, false, image);
        case Kind::Emf:
            return decodeEmf(data, image);
        default:
            return failDecode(image, ErrorCode::kNotThisFormat, "wmf: not a metafile");
    }
}

}  // namespace

Status ReadWmf(Bytes data, int32_t, CxImage& image) {
    return decodeGuarded(image, "wmf", [&] { return decodeMetafile(data, image); });
}

}  // namespace codecs
