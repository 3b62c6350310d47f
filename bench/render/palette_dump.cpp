// SPDX-License-Identifier: GPL-2.0-or-later
// Prints the fixed 256-colour palette, one "r g b" line per entry, for run.sh to turn into the
// palette picture ffmpeg's paletteuse and ImageMagick's -remap reduce to.
#include <cstdio>

#include "imaging/ximage.h"

int main() {
    CxImage picture;
    if (picture.Create(1, 1, 8) == nullptr) return 1;
    picture.SetStdPalette();
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD c = picture.GetPaletteColor(static_cast<uint8_t>(i));
        std::printf("%d %d %d\n", c.rgbRed, c.rgbGreen, c.rgbBlue);
    }
    return 0;
}
