// SPDX-License-Identifier: GPL-2.0-or-later
// TIFF through libtiff, read from memory. Every directory is a page, and so a frame.
//
// The common layouts are copied scanline by scanline at their own depth (bilevel to 1 bit,
// grey to 8 bits, palette pictures at 1, 4 or 8 bits, 8-bit RGB and RGBA); everything else
// (tiles, planes stored apart, 16-bit samples, CMYK, YCbCr) goes through libtiff's RGBA
// interface and becomes 24 bits, with alpha when the file has it. Both read the rows as
// stored; the orientation tag then turns the picture upright, all eight values of it.
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "imaging/codecs/byte_cursor.h"
#include "imaging/codecs/codec_support.h"
#include "imaging/orientation.h"

namespace codecs {
namespace {

// A TIFF of more pages than this is refused rather than walked.
constexpr uint32_t kMaxPages = 65535;
// libtiff may allocate strip and tile buffers from sizes in the file; none that a picture of
// the pixel budget needs comes near this.
constexpr tmsize_t kMaxSingleAlloc = 768 * 1024 * 1024;

struct MemoryFile {
    Bytes data;
    uint64_t pos = 0;
    std::string firstError;  // libtiff's own words for the first error it met
};

tmsize_t memRead(thandle_t h, void* buf, tmsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    if (size <= 0 || f->pos >= f->data.size()) return 0;
    const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(size), f->data.size() - f->pos);
    std::memcpy(buf, f->data.data() + f->pos, static_cast<size_t>(n));
    f->pos += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t memWrite(thandle_t, void*, tmsize_t) {
    return 0;
}

toff_t memSeek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    // A negative relative offset arrives wrapped to unsigned; the unsigned sum unwraps it.
    if (whence == SEEK_CUR)
        f->pos += off;
    else if (whence == SEEK_END)
        f->pos = f->data.size() + off;
    else
        f->pos = off;
    return f->pos;
}

int memClose(thandle_t) {
    return 0;
}
toff_t memSize(thandle_t h) {
    return static_cast<MemoryFile*>(h)->data.size();
}

int memMap(thandle_t h, void** base, toff_t* size) {
    auto* f = static_cast<MemoryFile*>(h);
    // Opened for reading only, so libtiff never writes through the mapping.
    *base = const_cast<uint8_t*>(f->data.data());
    *size = f->data.size();
    return 1;
}

void memUnmap(thandle_t, void*, toff_t) {}

int onError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* f = static_cast<MemoryFile*>(user);
    if (f && f->firstError.empty()) {
        char text[256];
        std::vsnprintf(text, sizeof text, fmt, ap);
        f->firstError = module ? std::string(module) + ": " + text : std::string(text);
    }
    return 1;
}

int onWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct TiffClose {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffClose>;
struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

struct PageInfo {
    uint32_t width = 0, height = 0;
    uint16_t bitsPerSample = 1, samplesPerPixel = 1, photometric = PHOTOMETRIC_MINISWHITE;
    uint16_t planar = PLANARCONFIG_CONTIG, orientation = ORIENTATION_TOPLEFT;
    uint16_t extraCount = 0;
    uint16_t extraKind = EXTRASAMPLE_UNSPECIFIED;
};

void readResolution(TIFF* tif, CxImage& image) {
    float xres = 0, yres = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (unit != RESUNIT_INCH && unit != RESUNIT_CENTIMETER) return;  // "no unit" gives no dpi
    const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    const auto toDpi = [scale](float r) -> int32_t {
        const double dpi = std::round(double(r) * scale);
        return (std::isfinite(dpi) && dpi >= 1 && dpi <= 100000) ? int32_t(dpi) : 0;
    };
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) && toDpi(xres)) image.SetXDPI(toDpi(xres));
    if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres) && toDpi(yres)) image.SetYDPI(toDpi(yres));
}

// The colour map of a palette picture, 16 bits a channel; old writers put 8-bit values there,
// which shows as no entry above 255.
void readColourMap(TIFF* tif, uint16_t bits, CxImage& image) {
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b) {
        image.SetGrayPalette();
        return;
    }
    const uint32_t n = 1u << bits;
    bool eightBit = true;
    for (uint32_t i = 0; i < n; ++i) eightBit = eightBit && r[i] < 256 && g[i] < 256 && b[i] < 256;
    RGBQUAD pal[256] = {};
    for (uint32_t i = 0; i < n; ++i) {
        const auto c = [eightBit](uint16_t v) {
            return static_cast<uint8_t>(eightBit ? v : (uint32_t(v) * 255 + 32767) / 65535);
        };
        pal[i] = MakeRgb(c(r[i]), c(g[i]), c(b[i]));
    }
    image.SetPalette(pal, 256);
}

// A row or picture libtiff could not deliver, in libtiff's own words when it gave some.
Status readFailure(TIFF* tif, std::string what) {
    const auto* file = static_cast<const MemoryFile*>(TIFFClientdata(tif));
    if (file && !file->firstError.empty()) what += ": " + file->firstError;
    return Status(ErrorCode::kDamaged, std::move(what));
}

// Reads the page's rows top first, each into `line`, and hands every one to `convert` with
// the picture's row it lands in (cleared first) and that row's y; a scanline shorter than
// `needed` bytes is refused.
template <typename Convert>
Status forEachScanline(TIFF* tif, const PageInfo& p, CxImage& image, uint64_t needed,
                       Convert convert) {
    const tmsize_t lineSize = TIFFScanlineSize(tif);
    if (lineSize <= 0 || uint64_t(lineSize) < needed) {
        return Status(ErrorCode::kDamaged, "tif: bad scanline size");
    }
    std::vector<uint8_t> line(static_cast<size_t>(lineSize));
    for (uint32_t row = 0; row < p.height; ++row) {
        if (TIFFReadScanline(tif, line.data(), row, 0) < 0) {
            return readFailure(tif, "tif: cannot read row " + std::to_string(row));
        }
        const int32_t y = static_cast<int32_t>(p.height - 1 - row);
        uint8_t* bits = image.GetBits(y);
        std::memset(bits, 0, image.GetEffWidth());
        convert(line, bits, y);
    }
    return Status::Ok();
}

// Scanline copy for the layouts kept at their own depth.
Status readScanlines(TIFF* tif, const PageInfo& p, CxImage& image) {
    const bool bilevel = p.bitsPerSample == 1 && p.photometric != PHOTOMETRIC_PALETTE;
    const bool palette = p.photometric == PHOTOMETRIC_PALETTE;
    const bool invert = p.photometric == PHOTOMETRIC_MINISWHITE && !bilevel;
    const bool associated = p.extraKind == EXTRASAMPLE_ASSOCALPHA;
    return forEachScanline(
        tif, p, image, 0, [&](const std::vector<uint8_t>& line, uint8_t* bits, int32_t y) {
            if (bilevel || palette) {
                const uint64_t used = (uint64_t(p.width) * p.bitsPerSample + 7) / 8;
                std::memcpy(bits, line.data(),
                            static_cast<size_t>(std::min<uint64_t>(used, line.size())));
                return;
            }
            if (p.samplesPerPixel == 1) {  // grey, 4 or 8 bits
                for (uint32_t x = 0; x < p.width; ++x) {
                    uint8_t v = p.bitsPerSample == 8
                                    ? line[x]
                                    : static_cast<uint8_t>(indexInRow(line.data(), x, 4) * 17);
                    bits[x] = invert ? static_cast<uint8_t>(255 - v) : v;
                }
                return;
            }
            uint8_t* alpha = image.AlphaIsValid() ? image.AlphaGetPointer(0, y) : nullptr;
            const uint32_t spp = p.samplesPerPixel;
            for (uint32_t x = 0; x < p.width; ++x) {
                const uint8_t* s = line.data() + size_t(x) * spp;
                uint8_t r = s[0], g = s[1], b = s[2];
                if (alpha) {
                    const uint8_t a = s[3];
                    alpha[x] = a;
                    // Premultiplied colours are divided back out: the picture keeps plain colour.
                    if (associated && a != 0 && a != 255) {
                        r = static_cast<uint8_t>(std::min(255, (r * 255 + a / 2) / a));
                        g = static_cast<uint8_t>(std::min(255, (g * 255 + a / 2) / a));
                        b = static_cast<uint8_t>(std::min(255, (b * 255 + a / 2) / a));
                    }
                }
                bits[x * 3] = b;
                bits[x * 3 + 1] = g;
                bits[x * 3 + 2] = r;
            }
        });
}

// CIELab (and the ICC form of it, with a* and b* stored unsigned) to sRGB: L*a*b* to XYZ
// against the D50 white that TIFF's CIELab is given in, then the sRGB primaries adapted to
// D50 (Bradford), then the sRGB transfer curve.
class LabToSrgb {
  public:
    LabToSrgb() {
        for (int i = 0; i < kSteps; ++i) {
            const double c = double(i) / (kSteps - 1);
            const double v = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
            m_curve[i] = static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
        }
    }
    void convert(double L, double a, double b, uint8_t& r, uint8_t& g, uint8_t& bl) const {
        const double fy = (L + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
        const double x = kWhite[0] * inverse(fx), y = kWhite[1] * inverse(fy),
                     z = kWhite[2] * inverse(fz);
        r = curve(3.1338561 * x - 1.6168667 * y - 0.4906146 * z);
        g = curve(-0.9787684 * x + 1.9161415 * y + 0.0334540 * z);
        bl = curve(0.0719453 * x - 0.2289914 * y + 1.4052427 * z);
    }

  private:
    static constexpr int kSteps = 4096;
    static constexpr double kWhite[3] = {0.96422, 1.0, 0.82521};
    static double inverse(double t) {
        constexpr double d = 6.0 / 29;
        return t > d ? t * t * t : 3 * d * d * (t - 4.0 / 29);
    }
    uint8_t curve(double linear) const {
        if (!(linear > 0)) return 0;
        if (linear >= 1) return 255;
        return m_curve[static_cast<int>(linear * (kSteps - 1) + 0.5)];
    }
    uint8_t m_curve[kSteps];
};

bool isLab(const PageInfo& p) {
    return (p.photometric == PHOTOMETRIC_CIELAB || p.photometric == PHOTOMETRIC_ICCLAB) &&
           (p.bitsPerSample == 8 || p.bitsPerSample == 16) && p.samplesPerPixel >= 3 &&
           p.planar == PLANARCONFIG_CONTIG;
}

// Lab strips, row by row, to 24 bits (and alpha from a fourth sample).
Status readLab(TIFF* tif, const PageInfo& p, CxImage& image) {
    const uint64_t needed = uint64_t(p.width) * p.samplesPerPixel * (p.bitsPerSample / 8);
    const LabToSrgb lab;
    const bool icc = p.photometric == PHOTOMETRIC_ICCLAB;
    const bool wide = p.bitsPerSample == 16;
    return forEachScanline(
        tif, p, image, needed, [&](const std::vector<uint8_t>& line, uint8_t* bits, int32_t y) {
            uint8_t* alpha = image.AlphaIsValid() ? image.AlphaGetPointer(0, y) : nullptr;
            for (uint32_t x = 0; x < p.width; ++x) {
                double L, a, b, al = 255;
                if (wide) {
                    uint16_t s[4] = {};
                    std::memcpy(s, line.data() + size_t(x) * p.samplesPerPixel * 2,
                                2 * std::min<size_t>(p.samplesPerPixel, 4));
                    L = s[0] * 100.0 / 65535;
                    a = icc ? (s[1] - 32768) / 256.0 : int16_t(s[1]) / 256.0;
                    b = icc ? (s[2] - 32768) / 256.0 : int16_t(s[2]) / 256.0;
                    al = s[3] / 257.0;
                } else {
                    const uint8_t* s = line.data() + size_t(x) * p.samplesPerPixel;
                    L = s[0] * 100.0 / 255;
                    a = icc ? s[1] - 128.0 : int8_t(s[1]);
                    b = icc ? s[2] - 128.0 : int8_t(s[2]);
                    if (p.samplesPerPixel >= 4) al = s[3];
                }
                lab.convert(L, a, b, bits[x * 3 + 2], bits[x * 3 + 1], bits[x * 3]);
                if (alpha) alpha[x] = static_cast<uint8_t>(std::lround(al));
            }
        });
}

// Anything else, through libtiff's RGBA interface: 8 bits a channel, colours premultiplied
// by alpha whatever the file stored.
Status readRgba(TIFF* tif, const PageInfo& p, CxImage& image) {
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif, message)) {
        return Status(ErrorCode::kUnsupported,
                      std::string("tif: unsupported layout (") + message + ")");
    }
    std::vector<uint32_t> raster(size_t(p.width) * p.height);
    // Asking for the file's own orientation hands the rows over as stored, first row first;
    // libtiff itself would only flip, never transpose, for the orientations 5 to 8.
    if (!TIFFReadRGBAImageOriented(tif, p.width, p.height, raster.data(), p.orientation, 1)) {
        return readFailure(tif, "tif: cannot read the picture");
    }
    uint8_t* alphaBase = image.AlphaIsValid() ? image.AlphaGetPointer(0, 0) : nullptr;
    for (uint32_t y = 0; y < p.height; ++y) {
        uint8_t* bits = image.GetBits(static_cast<int32_t>(y));
        std::memset(bits, 0, image.GetEffWidth());
        const uint32_t* src = raster.data() + size_t(p.height - 1 - y) * p.width;
        for (uint32_t x = 0; x < p.width; ++x) {
            uint32_t r = TIFFGetR(src[x]), g = TIFFGetG(src[x]), b = TIFFGetB(src[x]);
            if (alphaBase) {
                const uint32_t a = TIFFGetA(src[x]);
                alphaBase[size_t(y) * p.width + x] = static_cast<uint8_t>(a);
                if (a != 0 && a != 255) {
                    r = std::min<uint32_t>(255, (r * 255 + a / 2) / a);
                    g = std::min<uint32_t>(255, (g * 255 + a / 2) / a);
                    b = std::min<uint32_t>(255, (b * 255 + a / 2) / a);
                }
            }
            bits[x * 3] = static_cast<uint8_t>(b);
            bits[x * 3 + 1] = static_cast<uint8_t>(g);
            bits[x * 3 + 2] = static_cast<uint8_t>(r);
        }
    }
    return Status::Ok();
}

Status decodePage(TIFF* tif, CxImage& image) {
    PageInfo p;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width) ||
        !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height))
        return failDecode(image, ErrorCode::kDamaged, "tif: picture size missing");
    if (p.width == 0 || p.height == 0)
        return failDecode(image, ErrorCode::kDamaged, "tif: empty picture");
    if (!imaging::withinBudget(p.width, p.height))
        return failDecode(image, ErrorCode::kTooLarge, "tif: picture size out of range");
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &p.bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &p.samplesPerPixel);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &p.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &p.orientation);
    if (p.orientation < ORIENTATION_TOPLEFT || p.orientation > ORIENTATION_LEFTBOT)
        p.orientation = ORIENTATION_TOPLEFT;
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p.photometric))
        p.photometric = p.samplesPerPixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    uint16_t* extraKinds = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &p.extraCount, &extraKinds) && p.extraCount > 0 &&
        extraKinds)
        p.extraKind = extraKinds[0];

    // Which layouts are copied at their own depth.
    const bool simple =
        !TIFFIsTiled(tif) && (p.planar == PLANARCONFIG_CONTIG || p.samplesPerPixel == 1);
    const bool grey =
        p.photometric == PHOTOMETRIC_MINISWHITE || p.photometric == PHOTOMETRIC_MINISBLACK;
    uint32_t depth = 24;
    bool scanlines = false;
    bool alpha = p.extraCount > 0 && (p.samplesPerPixel == 2 || p.samplesPerPixel >= 4);
    if (simple && grey && p.samplesPerPixel == 1 && p.bitsPerSample == 1) {
        depth = 1;
        scanlines = true;
    } else if (simple && grey && p.samplesPerPixel == 1 &&
               (p.bitsPerSample == 4 || p.bitsPerSample == 8)) {
        depth = 8;
        scanlines = true;
    } else if (simple && p.photometric == PHOTOMETRIC_PALETTE && p.samplesPerPixel == 1 &&
               (p.bitsPerSample == 1 || p.bitsPerSample == 4 || p.bitsPerSample == 8)) {
        depth = p.bitsPerSample;
        scanlines = true;
    } else if (simple && p.photometric == PHOTOMETRIC_RGB && p.bitsPerSample == 8 &&
               (p.samplesPerPixel == 3 || (p.samplesPerPixel == 4 && p.extraCount == 1))) {
        scanlines = true;
    }

    if (Status s = createChecked(image, p.width, p.height, depth, ImageFormat::Tif, "tif"); !s)
        return s;
    if (depth == 1) {
        const RGBQUAD black = MakeRgb(0, 0, 0), white = MakeRgb(255, 255, 255);
        const RGBQUAD pal[2] = {p.photometric == PHOTOMETRIC_MINISWHITE ? white : black,
                                p.photometric == PHOTOMETRIC_MINISWHITE ? black : white};
        image.SetPalette(pal, 2);
    }
    if (scanlines && p.photometric == PHOTOMETRIC_PALETTE)
        readColourMap(tif, p.bitsPerSample, image);
    if (scanlines && depth == 8 && grey) image.SetGrayPalette();
    if (depth == 24 && alpha && !image.AlphaCreate())
        return failDecode(image, ErrorCode::kOutOfMemory, "tif: out of memory");

    const bool lab = !TIFFIsTiled(tif) && isLab(p);
    Status read = lab         ? readLab(tif, p, image)
                  : scanlines ? readScanlines(tif, p, image)
                              : readRgba(tif, p, image);
    if (!read) return failDecode(image, std::move(read));
    readResolution(tif, image);
    if (!imaging::ApplyOrientation(image, p.orientation))
        return failDecode(image, ErrorCode::kOutOfMemory, "tif: out of memory");
    return Status::Ok();
}

Status decodeTif(Bytes data, int32_t frame, CxImage& image) {
    if (data.size() < 8 ||
        !((data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M')))
        return failDecode(image, ErrorCode::kNotThisFormat, "tif: not a TIFF file");

    MemoryFile file{data, 0, {}};
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) return failDecode(image, ErrorCode::kOutOfMemory, "tif: out of memory");
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), onError, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), onWarning, &file);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxSingleAlloc);
    TiffPtr tif(TIFFClientOpenExt("memory", "r", &file, memRead, memWrite, memSeek, memClose,
                                  memSize, memMap, memUnmap, options.get()));
    if (!tif)
        return failDecode(image, file.firstError.empty()
                                     ? Status(ErrorCode::kNotThisFormat, "tif: not a TIFF file")
                                     : Status(ErrorCode::kDamaged, "tif: " + file.firstError));

    // Count the pages first, so the count survives a page that fails. libtiff stops at a
    // directory chain that loops back on itself.
    uint32_t pages = 1;
    while (pages < kMaxPages && TIFFReadDirectory(tif.get())) ++pages;
    image.SetNumFrames(static_cast<int32_t>(pages));
    image.SetFrame(frame);
    if (frame < 0 || uint32_t(frame) >= pages)
        return failDecode(image, ErrorCode::kDamaged, "tif: no such page");
    if (!TIFFSetDirectory(tif.get(), static_cast<tdir_t>(frame)))
        return failDecode(image, ErrorCode::kDamaged,
                          "tif: cannot read page " + std::to_string(frame));
    file.firstError.clear();
    if (Status page = decodePage(tif.get(), image); !page) return page;
    image.Info().formatCode = static_cast<int32_t>(ImageFormat::Tif);
    return Status::Ok();
}

}  // namespace

Status ReadTif(Bytes data, int32_t frame, CxImage& image) {
    return decodeGuarded(image, "tif", [&] { return decodeTif(data, frame, image); });
}

}  // namespace codecs
