// SPDX-License-Identifier: GPL-2.0-or-later
#include "convert/gif_best.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "imaging/codecs/gif_support.h"

namespace quant = imaging::quant;

namespace {

// A pixel whose colour moved less than this (squared RGB distance) since it was last drawn is
// kept as it is on screen: about 2 levels on every channel. Twice that saved a few per cent
// more bytes on a compressed movie, but the pixels kept then carry an older frame's codec
// grain, which measures as lost structure in the flat areas.
constexpr int kUnchanged = 3 * 2 * 2;
// Diffusing the whole error speckles flat areas whose colour falls between two entries, and
// the speckle costs bytes and changes from frame to frame; half of it still keeps gradients
// from banding with a palette made for the picture (measured: smaller files and a higher PSNR
// and SSIM than three quarters or all of it), and the clamp keeps an edge's large error from
// trailing into its neighbours.
constexpr float kDitherStrength = 0.5f;
constexpr int kDitherClamp = 24;
// The palette in use is kept for a frame whose changed pixels it serves within this margin of
// the frame's own palette: a table less in the file, and colours that do not drift.
constexpr double kReuseRatio = 1.15;
constexpr double kReuseSlack = 2.0;
// Pixels the reuse test looks at, at most.
constexpr size_t kReuseSample = 4096;

int squaredDistance(const uint8_t* a, const uint8_t* b) {
    const int dr = int(a[0]) - b[0], dg = int(a[1]) - b[1], db = int(a[2]) - b[2];
    return dr * dr + dg * dg + db * db;
}

// The frame file: the screen, the palette (its entries, then black up to a power of two) as
// the global table, the control block, the picture at its place.
bool writeFrameFile(int width, int height, const std::vector<quant::Color>& palette,
                    int transparent, const quant::Rect& rect, std::vector<uint8_t>& indices,
                    std::vector<uint8_t>& file) {
    int bits = 1;
    while ((1 << bits) < static_cast<int>(palette.size()) + 1) ++bits;
    std::vector<GifColorType> colors(size_t{1} << bits, GifColorType{0, 0, 0});
    for (size_t i = 0; i < palette.size(); ++i)
        colors[i] = {palette[i].r, palette[i].g, palette[i].b};
    gifio::MapPtr map(GifMakeMapObject(static_cast<int>(colors.size()), colors.data()));
    if (!map) return false;

    file.clear();
    gifio::MemoryOutput output{&file};
    int error = 0;
    gifio::WriterPtr gif(EGifOpen(&output, gifio::writeToMemory, &error));
    if (!gif) return false;
    EGifSetGifVersion(gif.get(), true);
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.TransparentColor = transparent;
    GifByteType extension[4];
    const size_t extensionSize = EGifGCBToExtension(&gcb, extension);
    if (EGifPutScreenDesc(gif.get(), width, height, bits, 0, map.get()) == GIF_ERROR ||
        EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extensionSize),
                         extension) == GIF_ERROR ||
        EGifPutImageDesc(gif.get(), rect.left, rect.top, rect.width, rect.height, false, nullptr) ==
            GIF_ERROR) {
        return false;
    }
    for (int y = 0; y < rect.height; ++y) {
        GifPixelType* line = indices.data() + static_cast<size_t>(y) * size_t(rect.width);
        if (EGifPutLine(gif.get(), line, rect.width) == GIF_ERROR) return false;
    }
    const bool closed = EGifCloseFile(gif.release(), &error) != GIF_ERROR;
    return closed && !output.failed;
}

}  // namespace

std::optional<GifColors> GifColorsFromName(std::string_view name) {
    if (name == "standard") return GifColors::Standard;
    if (name == "best") return GifColors::Best;
    return std::nullopt;
}

const char* GifColorsName(GifColors colors) {
    return colors == GifColors::Best ? "best" : "standard";
}

std::vector<uint8_t> PackedRgb(const CxImage& image) {
    const int width = image.GetWidth(), height = image.GetHeight();
    std::vector<uint8_t> rgb(3 * static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = image.GetBits(height - 1 - y);  // y = 0 is the bottom row
        uint8_t* out = rgb.data() + 3 * static_cast<size_t>(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            out[3 * x] = row[3 * x + 2];
            out[3 * x + 1] = row[3 * x + 1];
            out[3 * x + 2] = row[3 * x];
        }
    }
    return rgb;
}

GifFramePalette ChooseFramePalette(const CxImage& image) {
    GifFramePalette result;
    if (!image.IsValid() || image.GetBpp() != 24) return result;
    const std::vector<uint8_t> rgb = PackedRgb(image);
    result.colors = quant::ChoosePaletteFor(rgb.data(), rgb.size() / 3, 255, &result.error);
    return result;
}

SteadyGifFrames::SteadyGifFrames(int width, int height) : m_width(width), m_height(height) {}

bool SteadyGifFrames::Encode(const CxImage& image, const GifFramePalette& own,
                             std::vector<uint8_t>& file, std::string& error) {
    SteadyGifFrame frame;
    if (!Plan(image, own, frame, error)) return false;
    Dither(frame);
    Show(frame);
    return Write(frame, file, error);
}

bool SteadyGifFrames::Plan(const CxImage& image, const GifFramePalette& own, SteadyGifFrame& frame,
                           std::string& error) {
    if (!image.IsValid() || image.GetBpp() != 24 || image.GetWidth() != m_width ||
        image.GetHeight() != m_height || m_width <= 0 || m_height <= 0 || own.colors.empty() ||
        own.colors.size() > 255) {
        error = "gif: the frame is not a " + std::to_string(m_width) + "x" +
                std::to_string(m_height) + " picture with its palette";
        return false;
    }
    frame.first = m_first;
    frame.rgb = PackedRgb(image);
    const std::vector<uint8_t>& rgb = frame.rgb;
    const size_t pixels = static_cast<size_t>(m_width) * static_cast<size_t>(m_height);

    // Which pixels need drawing, and the rectangle around them.
    std::vector<uint8_t>& keep = frame.keep;
    keep.assign(pixels, 0);
    quant::Rect rect{0, 0, m_width, m_height};
    size_t changed = pixels;
    if (!m_first) {
        int left = m_width, top = m_height, right = -1, bottom = -1;
        changed = 0;
        for (int y = 0; y < m_height; ++y) {
            for (int x = 0; x < m_width; ++x) {
                const size_t i = static_cast<size_t>(y) * size_t(m_width) + size_t(x);
                if (squaredDistance(&rgb[3 * i], &m_reference[3 * i]) <= kUnchanged) {
                    keep[i] = 1;
                    continue;
                }
                ++changed;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
        // A frame with nothing to draw still shows for its time: one kept pixel.
        rect = changed ? quant::Rect{left, top, right - left + 1, bottom - top + 1}
                       : quant::Rect{0, 0, 1, 1};
    }
    frame.rect = rect;

    // The palette in use stays while it serves the changed pixels nearly as well as the
    // frame's own palette would.
    bool reuse = false;
    if (!m_first && changed > 0) {
        quant::NearestColor current(m_palette), fresh(own.colors);
        const size_t stride = std::max<size_t>(1, changed / kReuseSample);
        double currentError = 0, freshError = 0;
        size_t seen = 0, sampled = 0;
        for (size_t i = 0; i < pixels; ++i) {
            if (keep[i] || (seen++ % stride) != 0) continue;
            ++sampled;
            const uint8_t* p = &rgb[3 * i];
            const quant::Color a = m_palette[size_t(current.Find(p[0], p[1], p[2]))];
            const quant::Color b = own.colors[size_t(fresh.Find(p[0], p[1], p[2]))];
            const uint8_t ca[3] = {a.r, a.g, a.b}, cb[3] = {b.r, b.g, b.b};
            currentError += squaredDistance(p, ca);
            freshError += squaredDistance(p, cb);
        }
        reuse = currentError <= freshError * kReuseRatio + kReuseSlack * double(sampled);
    } else if (!m_first) {
        reuse = true;
    }
    if (!reuse) m_palette = own.colors;
    frame.palette = m_palette;

    // Every pixel the frame draws (all of the first frame) is drawn from this frame's source.
    if (m_first) {
        m_reference = rgb;
    } else {
        for (int y = rect.top; y < rect.top + rect.height; ++y) {
            for (int x = rect.left; x < rect.left + rect.width; ++x) {
                const size_t i = static_cast<size_t>(y) * size_t(m_width) + size_t(x);
                if (!keep[i]) std::memcpy(&m_reference[3 * i], &rgb[3 * i], 3);
            }
        }
    }
    m_first = false;
    return true;
}

void SteadyGifFrames::Dither(SteadyGifFrame& frame) const {
    quant::NearestColor nearest(frame.palette);
    quant::DitherToPalette(
        frame.rgb.data(), m_width, frame.rect, frame.first ? nullptr : frame.keep.data(), nearest,
        static_cast<int>(frame.palette.size()), kDitherStrength, kDitherClamp, frame.indices);
}

void SteadyGifFrames::Show(SteadyGifFrame& frame) {
    const quant::Rect& rect = frame.rect;
    const int transparent = static_cast<int>(frame.palette.size());
    if (frame.first) m_shown.assign(3 * static_cast<size_t>(m_width) * size_t(m_height), 0);
    for (int y = 0; y < rect.height; ++y) {
        for (int x = 0; x < rect.width; ++x) {
            uint8_t& index = frame.indices[static_cast<size_t>(y) * size_t(rect.width) + size_t(x)];
            if (index == transparent) continue;
            const size_t i =
                static_cast<size_t>(rect.top + y) * size_t(m_width) + size_t(rect.left + x);
            const quant::Color& c = frame.palette[index];
            uint8_t* shown = &m_shown[3 * i];
            // A pixel that comes out as the colour already there need not be drawn: runs of
            // the transparent index compress better.
            if (!frame.first && shown[0] == c.r && shown[1] == c.g && shown[2] == c.b) {
                index = static_cast<uint8_t>(transparent);
                continue;
            }
            shown[0] = c.r;
            shown[1] = c.g;
            shown[2] = c.b;
        }
    }
}

bool SteadyGifFrames::Write(SteadyGifFrame& frame, std::vector<uint8_t>& file,
                            std::string& error) const {
    const int transparent =
        frame.first ? NO_TRANSPARENT_COLOR : static_cast<int>(frame.palette.size());
    if (!writeFrameFile(m_width, m_height, frame.palette, transparent, frame.rect, frame.indices,
                        file)) {
        error = "gif: cannot encode the frame";
        return false;
    }
    return true;
}
