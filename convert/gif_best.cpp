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
                    int transparent, bool disposed, const quant::Rect& rect,
                    std::vector<uint8_t>& indices, std::vector<uint8_t>& file) {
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
    gcb.DisposalMode = disposed ? DISPOSE_BACKGROUND : DISPOSE_DO_NOT;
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

// Per pixel, top row first: 1 where the picture's alpha is below half; empty when none is.
std::vector<uint8_t> hiddenPixels(const CxImage& image) {
    std::vector<uint8_t> hidden;
    if (!image.AlphaIsValid()) return hidden;
    const int width = image.GetWidth(), height = image.GetHeight();
    hidden.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    bool any = false;
    for (int y = 0; y < height; ++y) {
        const uint8_t* alpha = image.AlphaGetPointer(0, height - 1 - y);
        uint8_t* out = hidden.data() + static_cast<size_t>(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            out[x] = alpha[x] < 128;
            any = any || out[x];
        }
    }
    if (!any) hidden.clear();
    return hidden;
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
    std::vector<uint8_t> rgb = PackedRgb(image);
    const std::vector<uint8_t> hidden = hiddenPixels(image);
    if (!hidden.empty()) {
        // The colours of the pixels the frame shows; one black entry when it shows none.
        size_t shown = 0;
        for (size_t i = 0; i < hidden.size(); ++i) {
            if (hidden[i]) continue;
            std::memmove(&rgb[3 * shown], &rgb[3 * i], 3);
            ++shown;
        }
        rgb.resize(3 * shown);
        if (shown == 0) {
            result.colors.push_back(quant::Color{0, 0, 0});
            return result;
        }
    }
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
    frame.hidden = hiddenPixels(image);
    const std::vector<uint8_t>& rgb = frame.rgb;
    const std::vector<uint8_t>& hidden = frame.hidden;
    const size_t pixels = static_cast<size_t>(m_width) * static_cast<size_t>(m_height);
    if (m_first) {
        m_reference.assign(3 * pixels, 0);
        m_clear.assign(pixels, 1);  // nothing is drawn yet
    }
    const auto at = [&](int x, int y) {
        return static_cast<size_t>(y) * size_t(m_width) + size_t(x);
    };

    // A pixel to hide that the frames before left showing: the frame before is cleared when it
    // ends, over its own rectangle widened to take in every such pixel.
    if (!m_first && !hidden.empty()) {
        int left = m_width, top = m_height, right = -1, bottom = -1;
        for (int y = 0; y < m_height; ++y) {
            for (int x = 0; x < m_width; ++x) {
                if (!hidden[at(x, y)] || m_clear[at(x, y)]) continue;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
        if (right >= 0) {
            const quant::Rect& last = m_lastRect;
            left = std::min(left, last.left);
            top = std::min(top, last.top);
            right = std::max(right + 1, last.left + last.width);
            bottom = std::max(bottom + 1, last.top + last.height);
            frame.clearsBefore = true;
            frame.cleared = quant::Rect{left, top, right - left, bottom - top};
            for (int y = top; y < bottom; ++y)
                std::fill_n(m_clear.begin() + ptrdiff_t(at(left, y)), right - left, uint8_t{1});
        }
    }

    // Which pixels need drawing, and the rectangle around them: what the frame shows where the
    // screen is transparent, and what changed elsewhere.
    std::vector<uint8_t>& keep = frame.keep;
    keep.assign(pixels, 0);
    int left = m_width, top = m_height, right = -1, bottom = -1;
    size_t changed = 0;
    for (int y = 0; y < m_height; ++y) {
        for (int x = 0; x < m_width; ++x) {
            const size_t i = at(x, y);
            if ((!hidden.empty() && hidden[i]) ||
                (!m_clear[i] && squaredDistance(&rgb[3 * i], &m_reference[3 * i]) <= kUnchanged)) {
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
    const quant::Rect rect = changed ? quant::Rect{left, top, right - left + 1, bottom - top + 1}
                                     : quant::Rect{0, 0, 1, 1};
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

    // Every pixel the frame draws (all of an opaque first frame) is drawn from its source.
    for (int y = rect.top; y < rect.top + rect.height; ++y) {
        for (int x = rect.left; x < rect.left + rect.width; ++x) {
            const size_t i = at(x, y);
            if (keep[i]) continue;
            std::memcpy(&m_reference[3 * i], &rgb[3 * i], 3);
            m_clear[i] = 0;
        }
    }
    m_lastRect = rect;
    m_first = false;
    return true;
}

void SteadyGifFrames::Dither(SteadyGifFrame& frame) const {
    quant::NearestColor nearest(frame.palette);
    quant::DitherToPalette(frame.rgb.data(), m_width, frame.rect,
                           frame.first && frame.hidden.empty() ? nullptr : frame.keep.data(),
                           nearest, static_cast<int>(frame.palette.size()), kDitherStrength,
                           kDitherClamp, frame.indices);
}

void SteadyGifFrames::Show(SteadyGifFrame& frame) {
    const quant::Rect& rect = frame.rect;
    const int transparent = static_cast<int>(frame.palette.size());
    const size_t pixels = static_cast<size_t>(m_width) * size_t(m_height);
    if (frame.first) {
        m_shown.assign(3 * pixels, 0);
        m_shownClear.assign(pixels, 1);
    }
    if (frame.clearsBefore) {
        const quant::Rect& c = frame.cleared;
        for (int y = c.top; y < c.top + c.height; ++y)
            std::fill_n(
                m_shownClear.begin() + ptrdiff_t(size_t(y) * size_t(m_width) + size_t(c.left)),
                c.width, uint8_t{1});
    }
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
            if (!m_shownClear[i] && shown[0] == c.r && shown[1] == c.g && shown[2] == c.b) {
                index = static_cast<uint8_t>(transparent);
                continue;
            }
            m_shownClear[i] = 0;
            shown[0] = c.r;
            shown[1] = c.g;
            shown[2] = c.b;
        }
    }
}

bool SteadyGifFrames::Write(SteadyGifFrame& frame, std::vector<uint8_t>& file,
                            std::string& error) const {
    const int transparent = frame.first && frame.hidden.empty()
                                ? NO_TRANSPARENT_COLOR
                                : static_cast<int>(frame.palette.size());
    if (!writeFrameFile(m_width, m_height, frame.palette, transparent, frame.disposed, frame.rect,
                        frame.indices, file)) {
        error = "gif: cannot encode the frame";
        return false;
    }
    return true;
}

void SteadyGifFrames::ClearAfter(SteadyGifFrame& frame, const quant::Rect& cleared) {
    frame.disposed = true;
    const quant::Rect& r = frame.rect;
    if (cleared.left == r.left && cleared.top == r.top && cleared.width == r.width &&
        cleared.height == r.height)
        return;
    // The pixels added take the transparent index: they show what is under them.
    std::vector<uint8_t> wide(static_cast<size_t>(cleared.width) * size_t(cleared.height),
                              static_cast<uint8_t>(frame.palette.size()));
    for (int y = 0; y < r.height; ++y)
        std::copy_n(
            frame.indices.begin() + ptrdiff_t(size_t(y) * size_t(r.width)), r.width,
            wide.begin() + ptrdiff_t(size_t(r.top - cleared.top + y) * size_t(cleared.width) +
                                     size_t(r.left - cleared.left)));
    frame.indices.swap(wide);
    frame.rect = cleared;
}
