// SPDX-License-Identifier: GPL-2.0-or-later
#include "imaging/frame_shape.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace imaging {
namespace {

// Fits a picture into a frame of fixed size and translates the setting names and colours that
// describe how. ShapePicture drives the work: PlacePicture settles which part of the source lands
// in which rectangle of the frame, then either nearestSources or SmoothRows supplies the pixels,
// and the finished frame replaces the caller's picture last. SmoothRows must be started first and
// then fed rows in order; it filters each row across into a ring of float rows and emits an output
// row once the last source row it needs has arrived. Rows are counted from the top here, while
// CxImage stores them bottom first, so sourceRow and the put lambda flip the index.
constexpr double kLanczosLobes = 3.0;
constexpr double kPi = 3.14159265358979323846;

double sinc(double x) {
    // The formula would be 0/0 here; 1 is its limit, and the centre tap of the filter can land
    // exactly on it.
    if (x == 0.0) return 1.0;
    x *= kPi;
    return std::sin(x) / x;
}

double lanczos(double x) {
    // The window ends at three pixels either side; beyond it the product of the two sincs is not
    // zero, so it has to be cut off.
    if (x <= -kLanczosLobes || x >= kLanczosLobes) return 0.0;
    return sinc(x) * sinc(x / kLanczosLobes);
}

uint8_t toByte(float v) {
    // Written as a negated test so that a NaN also gives 0. Negative values and values over 255 do
    // occur, since Lanczos weights can be negative and overshoot at sharp edges.
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<uint8_t>(v + 0.5f);
}

// Row y of the picture counted from the top, as 3 or 4 bytes a pixel (alpha last).
void sourceRow(const CxImage& image, long y, int channels, std::vector<uint8_t>& row) {
    const long w = image.GetWidth();
    // In a picture of 10 rows, y = 0 reads stored row 9 and y = 9 reads stored row 0.
    const int32_t stored = static_cast<int32_t>(image.GetHeight() - 1 - y);
    const uint8_t* bits = image.GetBits(stored);
    if (channels == 3) {
        std::memcpy(row.data(), bits, size_t(w) * 3);
        return;
    }
    // Alpha lives in a plane of its own, one byte a pixel, so it is woven in behind each blue,
    // green, red triple. Four channels may be asked for only when the picture has that plane.
    const uint8_t* alpha = image.AlphaGetPointer(0, stored);
    for (long x = 0; x < w; ++x) {
        std::memcpy(&row[size_t(x) * 4], bits + size_t(x) * 3, 3);
        row[size_t(x) * 4 + 3] = alpha[x];
    }
}

void fillFrame(CxImage& frame, const FrameShape& shape, bool alpha) {
    const long w = frame.GetWidth(), h = frame.GetHeight();
    for (long y = 0; y < h; ++y) {
        // The pointer is fetched anew for each row because stored rows may be padded at the end;
        // stepping on from the previous row would drift.
        uint8_t* d = frame.GetBits(static_cast<int32_t>(y));
        for (long x = 0; x < w; ++x, d += 3) {
            d[0] = shape.background.rgbBlue;
            d[1] = shape.background.rgbGreen;
            d[2] = shape.background.rgbRed;
        }
    }
    if (alpha) std::memset(frame.AlphaGetPointer(0, 0), shape.backgroundAlpha, size_t(w) * h);
}

// Nearest pixel of the shown part: the source pixel under each frame pixel's centre.
std::vector<long> nearestSources(double from, double length, long sourceLength, long outLength) {
    std::vector<long> out(static_cast<size_t>(outLength));
    // Ten source pixels onto four give a scale of 2.5; the centres fall at 1.25, 3.75, 6.25 and
    // 8.75, so pixels 1, 3, 6 and 8 are taken.
    const double scale = length / static_cast<double>(outLength);
    for (long i = 0; i < outLength; ++i) {
        const long s = static_cast<long>(std::floor(from + (static_cast<double>(i) + 0.5) * scale));
        // The clamp keeps the index inside the picture when rounding pushes a centre of a cropped
        // region past an edge.
        out[static_cast<size_t>(i)] = std::clamp(s, 0L, sourceLength - 1);
    }
    return out;
}

}  // namespace

std::optional<ScaleFilter> ScaleFilterFromName(std::string_view name) {
    if (name == "nearest") return ScaleFilter::Nearest;
    if (name == "smooth") return ScaleFilter::Smooth;
    return std::nullopt;
}

const char* ScaleFilterName(ScaleFilter filter) {
    return filter == ScaleFilter::Smooth ? "smooth" : "nearest";
}

std::optional<Fit> FitFromName(std::string_view name) {
    if (name == "stretch") return Fit::Stretch;
    if (name == "contain") return Fit::Contain;
    if (name == "cover") return Fit::Cover;
    return std::nullopt;
}

const char* FitName(Fit fit) {
    switch (fit) {
        case Fit::Contain:
            return "contain";
        case Fit::Cover:
            return "cover";
        default:
            return "stretch";
    }
}

std::optional<Rgba> ColorFromName(std::string_view name) {
    if (name == "transparent") return Rgba{0, 0, 0, 0};
    if (name == "black") return Rgba{0, 0, 0, 255};
    if (name == "white") return Rgba{255, 255, 255, 255};
    if (name == "gray" || name == "grey") return Rgba{128, 128, 128, 255};
    // The names are matched before this, in lower case only; whatever is left has to be
    // hexadecimal, in either case.
    if (!name.empty() && name.front() == '#') name.remove_prefix(1);
    if (name.size() != 6 && name.size() != 8) return std::nullopt;
    // Alpha starts at 255, so six digits give an opaque colour and eight overwrite it: "#ff800040"
    // becomes 255, 128, 0, 64.
    uint8_t v[4] = {0, 0, 0, 255};
    for (size_t i = 0; i < name.size(); i += 2) {
        int byte = 0;
        for (const char c : name.substr(i, 2)) {
            const int d = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
            if (d < 0) return std::nullopt;
            byte = byte * 16 + d;
        }
        v[i / 2] = static_cast<uint8_t>(byte);
    }
    return Rgba{v[0], v[1], v[2], v[3]};
}

std::string ColorText(const Rgba& color) {
    // Only the all-zero colour takes the name. White with alpha 0 is written "#ffffff00", so its
    // colour survives being read back.
    if (color == Rgba{0, 0, 0, 0}) return "transparent";
    // Room for the longest form: "#", eight digits and the terminating zero.
    char text[10];
    if (color.alpha == 255)
        std::snprintf(text, sizeof text, "#%02x%02x%02x", color.red, color.green, color.blue);
    else
        std::snprintf(text, sizeof text, "#%02x%02x%02x%02x", color.red, color.green, color.blue,
                      color.alpha);
    return text;
}

Placement PlacePicture(long srcWidth, long srcHeight, long outWidth, long outHeight, Fit fit) {
    Placement p;
    p.srcWidth = static_cast<double>(srcWidth);
    p.srcHeight = static_cast<double>(srcHeight);
    p.width = outWidth;
    p.height = outHeight;
    // Stretch, or a size that is not positive, maps the whole picture onto the whole frame;
    // returning here also keeps the divisions below from meeting a zero.
    if (fit == Fit::Stretch || srcWidth <= 0 || srcHeight <= 0 || outWidth <= 0 || outHeight <= 0)
        return p;
    // Wider than the frame (or the same shape): the widths meet.
    const unsigned long long across = static_cast<unsigned long long>(srcWidth) * outHeight;
    const unsigned long long down = static_cast<unsigned long long>(srcHeight) * outWidth;
    // Compares srcWidth / srcHeight with outWidth / outHeight by cross-multiplying, which stays
    // exact in integers.
    const bool wider = across >= down;
    if (fit == Fit::Contain) {
        if (wider) {
            // srcHeight * outWidth / srcWidth, rounded, at least one row.
            const unsigned long long h = (2 * down + srcWidth) / (2ull * srcWidth);
            // A 1920 x 1080 picture in a 1024 x 1024 frame gets 576 rows and starts at y = 224.
            // The lower bound keeps a very flat picture visible as one row.
            p.height = std::clamp(static_cast<long>(h), 1L, outHeight);
        } else {
            const unsigned long long w = (2 * across + srcHeight) / (2ull * srcHeight);
            p.width = std::clamp(static_cast<long>(w), 1L, outWidth);
        }
        p.x = (outWidth - p.width) / 2;
        p.y = (outHeight - p.height) / 2;
        return p;
    }
    // Cover: the heights meet when wider, and the overflow is cut equally from both sides.
    if (wider) {
        // A 4000 x 2000 picture covering 1000 x 1000 shows a part 2000 wide starting at srcX =
        // 1000. The result may be fractional, and both resize paths accept that.
        p.srcWidth = static_cast<double>(srcHeight) * outWidth / outHeight;
        p.srcX = (srcWidth - p.srcWidth) / 2;
    } else {
        p.srcHeight = static_cast<double>(srcWidth) * outHeight / outWidth;
        p.srcY = (srcHeight - p.srcHeight) / 2;
    }
    return p;
}

void LeastReadSize(long srcWidth, long srcHeight, long outWidth, long outHeight, Fit fit,
                   long& width, long& height) {
    const Placement p = PlacePicture(srcWidth, srcHeight, outWidth, outHeight, fit);
    // The shown part must hold at least as many pixels as its place in the frame.
    width = static_cast<long>(std::ceil(static_cast<double>(p.width) * srcWidth / p.srcWidth));
    // Scales the full size by how much the shown part shrinks. For 4000 x 2000 covering 1000 x
    // 1000, the shown 2000 x 2000 must keep 1000 pixels a side, so the whole picture is needed at
    // 2000 x 1000.
    height = static_cast<long>(std::ceil(static_cast<double>(p.height) * srcHeight / p.srcHeight));
    // The answer never exceeds the source size: when the picture is enlarged, reading it larger
    // than it is would add no detail.
    width = std::clamp(width, 1L, std::max(1L, srcWidth));
    height = std::clamp(height, 1L, std::max(1L, srcHeight));
}

// Works out, for one axis, which source pixels feed each output position and with what weight.
// Both axes use it, so the two passes differ only in their tables. Each position owns `stride`
// weights, of which the first `count` are used, beginning at source pixel `start`.
SmoothRows::Taps SmoothRows::makeTaps(double from, double length, long sourceLength,
                                      long outLength) {
    Taps t;
    const double scale = length / static_cast<double>(outLength);
    const bool shrink = scale > 1.0;
    const double support = shrink ? scale / 2 + 1 : kLanczosLobes;
    // The widest run of taps plus some slack. For the vertical axis this is also the number of
    // rows the ring holds, so no run may be longer.
    t.stride = static_cast<int32_t>(std::ceil(support * 2)) + 2;
    t.start.resize(static_cast<size_t>(outLength));
    t.count.resize(static_cast<size_t>(outLength));
    t.weights.assign(static_cast<size_t>(outLength) * t.stride, 0.0f);
    std::vector<double> w(static_cast<size_t>(t.stride));
    const double last = static_cast<double>(sourceLength);
    for (long i = 0; i < outLength; ++i) {
        long k0 = 0, k1 = 0;
        if (shrink) {
            // The area the frame pixel covers; a pixel partly covered counts by its share.
            const double a = std::clamp(from + static_cast<double>(i) * scale, 0.0, last);
            // Ten pixels onto four: position 0 covers 0 to 2.5 and weighs pixels 0, 1, 2 by 1, 1,
            // 0.5, which become 0.4, 0.4, 0.2 after division by their sum.
            const double b = std::clamp(from + static_cast<double>(i + 1) * scale, 0.0, last);
            k0 = static_cast<long>(std::floor(a));
            k1 = std::max(k0 + 1, static_cast<long>(std::ceil(b)));
            // Besides the picture's edge, the run is held to `stride`, the size of the scratch
            // array and of each slot in the weights.
            k1 = std::min({k1, sourceLength, k0 + t.stride});
            for (long k = k0; k < k1; ++k)
                w[size_t(k - k0)] =
                    std::max(0.0, std::min(b, double(k + 1)) - std::max(a, double(k)));
        } else {
            // Lanczos around the pixel's centre; taps past the edges are left out and the rest
            // weighed up to a whole, so that an edge keeps its level.
            const double centre = from + (static_cast<double>(i) + 0.5) * scale;
            // Picks the pixels whose centres lie within three of this one. For a centre at 5.25
            // the run is 2 up to but not including 8, with pixel centres 2.5 to 7.5. A scale of
            // exactly 1 comes this way too.
            k0 = std::max(0L, static_cast<long>(std::floor(centre - support + 0.5)));
            k1 = std::min(sourceLength, static_cast<long>(std::floor(centre + support + 0.5)));
            k1 = std::min(k1, k0 + t.stride);
            if (k1 <= k0) {
                k0 = std::clamp(static_cast<long>(std::floor(centre)), 0L, sourceLength - 1);
                k1 = k0 + 1;
            }
            for (long k = k0; k < k1; ++k) w[size_t(k - k0)] = lanczos(double(k) + 0.5 - centre);
        }
        double sum = 0;
        for (long k = k0; k < k1; ++k) sum += w[size_t(k - k0)];
        if (!(std::fabs(sum) > 1e-12)) {
            // Nothing covered (a sliver past the picture): take the nearest pixel.
            std::fill(w.begin(), w.end(), 0.0);
            w[0] = 1.0;
            sum = 1.0;
            k1 = k0 + 1;
        }
        t.start[size_t(i)] = static_cast<int32_t>(k0);
        t.count[size_t(i)] = static_cast<int32_t>(k1 - k0);
        float* dst = &t.weights[size_t(i) * t.stride];
        // Dividing by the sum makes the weights add up to one, so a flat area keeps its value
        // whatever the scale.
        for (long k = k0; k < k1; ++k) dst[k - k0] = static_cast<float>(w[size_t(k - k0)] / sum);
    }
    return t;
}

bool SmoothRows::Start(long width, long height, double srcX, double srcY, double srcWidth,
                       double srcHeight, long outWidth, long outHeight, int channels) {
    if (width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0 || srcWidth <= 0 ||
        srcHeight <= 0)
        return false;
    try {
        // Anything other than 4 is handled as three channels.
        m_channels = channels == 4 ? 4 : 3;
        m_width = width;
        m_outWidth = outWidth;
        m_outHeight = outHeight;
        m_x = makeTaps(srcX, srcWidth, width, outWidth);
        m_y = makeTaps(srcY, srcHeight, height, outHeight);
        // Starts do not decrease from one output position to the next, so the first one gives the
        // earliest row needed. With the end row below, this lets Wants turn away rows that Cover
        // crops off.
        m_firstRow = m_y.start.front();
        m_endRow = 0;
        for (long j = 0; j < outHeight; ++j)
            m_endRow = std::max<long>(m_endRow, m_y.start[size_t(j)] + m_y.count[size_t(j)]);
        m_nextOut = 0;
        m_source.assign(size_t(width) * m_channels, 0.0f);
        // Holds `stride` rows already brought to the output width, not whole source rows, so
        // memory does not grow with the source height.
        m_ring.assign(size_t(m_y.stride) * outWidth * m_channels, 0.0f);
        m_out.assign(size_t(outWidth) * outHeight * m_channels, 0);
    } catch (const std::bad_alloc&) {
        // An empty output is left behind rather than one from an earlier run.
        m_out.clear();
        return false;
    }
    return true;
}

namespace {

// The horizontal pass of one source row of `ch` channels (the count fixed, so that the
// loops over the channels unroll rather than call memcpy for every pixel).
template <int ch>
void filterRow(const float* source, long outWidth, const int32_t* starts, const int32_t* counts,
               const float* weights, int32_t stride, float* filtered) {
    for (long i = 0; i < outWidth; ++i) {
        const int32_t n = counts[i];
        const float* w = weights + size_t(i) * stride;
        // starts[i] counts pixels, hence the factor `ch`. The tables from makeTaps keep the run
        // inside the row, so no bounds are tested here.
        const float* s = source + size_t(starts[i]) * ch;
        float acc[ch] = {};
        for (int32_t k = 0; k < n; ++k, s += ch)
            for (int c = 0; c < ch; ++c) acc[c] += w[k] * s[c];
        for (int c = 0; c < ch; ++c) filtered[size_t(i) * ch + c] = acc[c];
    }
}

// The vertical pass into one output row, from the ring of `rows` filtered rows.
template <int ch>
void emitFiltered(const float* ring, int32_t rows, int32_t k0, int32_t n, const float* w,
                  long outWidth, uint8_t* out) {
    const size_t lineFloats = size_t(outWidth) * ch;
    for (long i = 0; i < outWidth; ++i) {
        float acc[ch] = {};
        for (int32_t k = 0; k < n; ++k) {
            // Source row k sits in slot k modulo `rows`, the same rule Put writes by, so a run may
            // wrap from the last slot to the first.
            const float* f = ring + size_t((k0 + k) % rows) * lineFloats + size_t(i) * ch;
            for (int c = 0; c < ch; ++c) acc[c] += w[k] * f[c];
        }
        uint8_t* d = out + size_t(i) * ch;
        if constexpr (ch == 4) {
            const float a = acc[3];
            // Undoes the weighting done in Put. An opaque pixel of value 200 mixed equally with a
            // transparent one sums to 25500 with alpha 127.5, which gives back 200 at alpha 128.
            // Under 0.5 the alpha rounds to 0, so the colour is set to 0 instead of being divided
            // by a tiny number.
            const float unweigh = a > 0.5f ? 1.0f / a : 0.0f;
            for (int c = 0; c < 3; ++c) d[c] = toByte(acc[c] * unweigh);
            d[3] = toByte(a);
        } else {
            for (int c = 0; c < 3; ++c) d[c] = toByte(acc[c]);
        }
    }
}

}  // namespace

void SmoothRows::Put(long y, const uint8_t* row) {
    if (!Wants(y)) return;
    const int ch = m_channels;
    // The colour weighted by its alpha, so that transparent pixels give no colour.
    if (ch == 4) {
        for (long x = 0; x < m_width; ++x) {
            const uint8_t* p = row + size_t(x) * 4;
            const float a = p[3];
            float* s = &m_source[size_t(x) * 4];
            s[0] = p[0] * a;
            s[1] = p[1] * a;
            s[2] = p[2] * a;
            s[3] = a;
        }
    } else {
        for (size_t i = 0, n = size_t(m_width) * 3; i < n; ++i) m_source[i] = row[i];
    }
    // Overwrites the row taken `stride` rows earlier. No output row still needs it, because a run
    // spans at most `stride` rows and is emitted as soon as its last row is in.
    float* filtered = &m_ring[size_t(y % m_y.stride) * m_outWidth * ch];
    if (ch == 4) {
        filterRow<4>(m_source.data(), m_outWidth, m_x.start.data(), m_x.count.data(),
                     m_x.weights.data(), m_x.stride, filtered);
    } else {
        filterRow<3>(m_source.data(), m_outWidth, m_x.start.data(), m_x.count.data(),
                     m_x.weights.data(), m_x.stride, filtered);
    }
    // One source row can complete several output rows. With 4 rows enlarged to 8, output row 0
    // needs source rows 0 to 2 and is emitted at row 2; the other seven all end at row 3 and come
    // out together.
    while (m_nextOut < m_outHeight &&
           m_y.start[size_t(m_nextOut)] + m_y.count[size_t(m_nextOut)] - 1 <= y)
        emitRow(m_nextOut++);
}

void SmoothRows::emitRow(long j) {
    const int32_t k0 = m_y.start[size_t(j)], n = m_y.count[size_t(j)];
    const float* w = &m_y.weights[size_t(j) * m_y.stride];
    uint8_t* out = &m_out[size_t(j) * size_t(m_outWidth) * size_t(m_channels)];
    if (m_channels == 4) {
        emitFiltered<4>(m_ring.data(), m_y.stride, k0, n, w, m_outWidth, out);
    } else {
        emitFiltered<3>(m_ring.data(), m_y.stride, k0, n, w, m_outWidth, out);
    }
}

bool ShapePicture(CxImage& image, long outWidth, long outHeight, const FrameShape& shape) {
    // Comes ahead of the checks below, so a plain shape gets whatever result Resample returns.
    if (shape.plain()) return image.Resample(outWidth, outHeight, 1);
    if (!image.IsValid() || outWidth <= 0 || outHeight <= 0) return false;
    const long w = image.GetWidth(), h = image.GetHeight();
    if (shape.fit == Fit::Stretch && w == outWidth && h == outHeight) return true;
    // sourceRow copies three bytes a pixel, so other depths have to be expanded before any row is
    // read.
    if (image.GetBpp() != 24 && !image.IncreaseBpp(24)) return false;

    const Placement p = PlacePicture(w, h, outWidth, outHeight, shape.fit);
    const bool bars = p.width != outWidth || p.height != outHeight;
    // The frame can need an alpha plane when the picture has none, for bars that are not opaque.
    // `channels` follows the picture alone; in that case rows carry three bytes and put writes 255
    // as the alpha.
    const bool alpha = image.AlphaIsValid() || (bars && shape.backgroundAlpha != 255);
    const int channels = image.AlphaIsValid() ? 4 : 3;

    try {
        CxImage frame;
        frame.CopyInfo(image);
        if (!frame.Create(static_cast<uint32_t>(outWidth), static_cast<uint32_t>(outHeight), 24,
                          image.GetType()))
            return false;
        if (alpha && !frame.AlphaCreate()) return false;
        // Fills the whole frame, bars and middle alike, so it has to run before the picture's
        // pixels are put on top. Without bars every pixel is overwritten anyway.
        if (bars) fillFrame(frame, shape, alpha);

        // Frame rows are stored bottom first: the placement's row r is stored row
        // outHeight - 1 - (p.y + r).
        auto put = [&](long r, long c, const uint8_t* px) {
            const int32_t stored = static_cast<int32_t>(outHeight - 1 - (p.y + r));
            std::memcpy(frame.GetBits(stored) + size_t(p.x + c) * 3, px, 3);
            if (alpha) frame.AlphaGetPointer(p.x + c, stored)[0] = channels == 4 ? px[3] : 255;
        };

        std::vector<uint8_t> row(size_t(w) * channels);
        if (shape.filter == ScaleFilter::Smooth) {
            SmoothRows rows;
            if (!rows.Start(w, h, p.srcX, p.srcY, p.srcWidth, p.srcHeight, p.width, p.height,
                            channels))
                return false;
            for (long y = 0; y < h; ++y) {
                // Rows outside the shown part are skipped before they are copied; Put would ignore
                // them too.
                if (!rows.Wants(y)) continue;
                sourceRow(image, y, channels, row);
                rows.Put(y, row.data());
            }
            const uint8_t* out = rows.Output().data();
            for (long r = 0; r < p.height; ++r)
                for (long c = 0; c < p.width; ++c, out += channels) put(r, c, out);
        } else {
            // Columns and rows are chosen independently, so the column table is worked out once
            // and reused for each row.
            const std::vector<long> xs = nearestSources(p.srcX, p.srcWidth, w, p.width);
            const std::vector<long> ys = nearestSources(p.srcY, p.srcHeight, h, p.height);
            for (long r = 0; r < p.height; ++r) {
                sourceRow(image, ys[size_t(r)], channels, row);
                for (long c = 0; c < p.width; ++c)
                    put(r, c, &row[size_t(xs[size_t(c)]) * channels]);
            }
        }
        frame.Info().lastValid = false;
        // The caller's picture takes over the frame only now, when all pixels are written, so the
        // source stays readable throughout the loops above.
        image.Transfer(frame);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace imaging
