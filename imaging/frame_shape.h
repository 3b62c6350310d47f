// SPDX-License-Identifier: GPL-2.0-or-later
// Bringing a picture to the frame size: how it is resized (nearest pixel or smooth) and how it
// fits the frame (stretched, kept whole inside it with bars, or filling it with the overflow
// cropped).
//
// Smooth resizing averages the area each frame pixel covers when a side shrinks and uses a
// Lanczos filter (three lobes) when it grows, each side on its own. The work is done on the
// stored sRGB values, as picture viewers and the common tools do; the colour of a picture with
// an alpha plane is weighted by its alpha, so that the colours kept under transparent pixels
// never bleed into the visible ones. Rows are taken top to bottom and only a few filtered rows
// are held, so a reader can feed the rows as it decodes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/ximage.h"

namespace imaging {

enum class ScaleFilter { Nearest, Smooth };
enum class Fit { Stretch, Contain, Cover };

// "nearest"/"smooth" and "stretch"/"contain"/"cover", the names the command line takes.
std::optional<ScaleFilter> ScaleFilterFromName(std::string_view name);
const char* ScaleFilterName(ScaleFilter filter);
std::optional<Fit> FitFromName(std::string_view name);
const char* FitName(Fit fit);

// A colour with its opacity (alpha 255 opaque, 0 transparent), not premultiplied.
struct Rgba {
    uint8_t red = 0, green = 0, blue = 0, alpha = 255;
    bool operator==(const Rgba&) const = default;
};
// A colour as the command line takes it: "#rrggbb" or "#rrggbbaa" (hexadecimal, the "#" may
// be left out), "transparent", "black", "white" or "gray"/"grey".
std::optional<Rgba> ColorFromName(std::string_view name);
// The name ColorFromName takes back: "transparent", else "#rrggbb", with "aa" when not opaque.
std::string ColorText(const Rgba& color);

struct FrameShape {
    ScaleFilter filter = ScaleFilter::Nearest;
    Fit fit = Fit::Stretch;
    // What the frame shows where the picture does not cover it (Contain's bars).
    RGBQUAD background = MakeRgb(0, 0, 0);
    uint8_t backgroundAlpha = 255;  // 0: the bars are transparent

    // Today's resize: every picture stretched to the frame, nearest pixel.
    bool plain() const { return filter == ScaleFilter::Nearest && fit == Fit::Stretch; }
};

// Where a picture of srcWidth x srcHeight lands in a frame of outWidth x outHeight: the part
// of the picture shown (all of it but for Cover, which crops the overflow equally from both
// sides) and the rectangle of the frame it fills (all of it but for Contain, centred, the
// left and top bars taking the smaller half of an odd remainder). Both counted from the top
// left.
struct Placement {
    double srcX = 0, srcY = 0, srcWidth = 0, srcHeight = 0;
    long x = 0, y = 0, width = 0, height = 0;
};
Placement PlacePicture(long srcWidth, long srcHeight, long outWidth, long outHeight, Fit fit);

// The smallest size a picture of srcWidth x srcHeight can be read at without its frame
// losing detail: the size at which the shown part of it spans its place in the frame.
void LeastReadSize(long srcWidth, long srcHeight, long outWidth, long outHeight, Fit fit,
                   long& width, long& height);

// Brings `image` to outWidth x outHeight 24-bit as the shape says; a plain shape is
// CxImage::Resample(outWidth, outHeight, 1) itself, byte for byte. A picture with an alpha
// plane keeps one (the bars take backgroundAlpha), as does any picture framed by transparent
// bars. False (the picture left as it was) when the memory is refused or a size is not
// positive.
bool ShapePicture(CxImage& image, long outWidth, long outHeight, const FrameShape& shape);

// The separable smooth resize of one picture region, fed by source rows from the top. Rows
// are `channels` bytes a pixel: 3 (blue, green, red) or 4 (with alpha last, not
// premultiplied). The output is outWidth x outHeight pixels of the same layout, top row first.
class SmoothRows {
  public:
    // The region srcX, srcY, srcWidth x srcHeight (fractions allowed) of a picture of
    // width x height becomes the output. False when the memory is refused.
    bool Start(long width, long height, double srcX, double srcY, double srcWidth, double srcHeight,
               long outWidth, long outHeight, int channels);
    // Whether source row y (from the top) is read at all.
    bool Wants(long y) const { return y >= m_firstRow && y < m_endRow; }
    // Source row y; rows must come in order from the top (rows not wanted may be left out).
    void Put(long y, const uint8_t* row);
    // The output, top row first, complete once the last wanted row was put.
    const std::vector<uint8_t>& Output() const { return m_out; }
    long OutWidth() const { return m_outWidth; }

  private:
    struct Taps {
        std::vector<int32_t> start;
        std::vector<int32_t> count;
        std::vector<float> weights;  // `stride` per output position
        int32_t stride = 0;
    };
    static Taps makeTaps(double from, double length, long sourceLength, long outLength);
    void emitRow(long j);

    Taps m_x, m_y;
    int m_channels = 3;
    long m_width = 0;
    long m_outWidth = 0, m_outHeight = 0;
    long m_firstRow = 0, m_endRow = 0;
    long m_nextOut = 0;
    std::vector<float> m_source;  // one source row as weighted floats
    std::vector<float> m_ring;    // the last m_y.stride filtered rows
    std::vector<uint8_t> m_out;
};

}  // namespace imaging
