// SPDX-License-Identifier: GPL-2.0-or-later
// The animated GIF's colour modes: the fixed standard palette, or colours chosen for the
// pictures (convert/gif_best.h).
#pragma once

#include <optional>
#include <string_view>

enum class GifColors : int {
    Standard = 0,  // every frame reduced to the fixed 256-colour palette
    Best = 1,      // palettes made for the frames, unchanged pixels kept between frames
};

// The command line's names: "standard", "best".
std::optional<GifColors> GifColorsFromName(std::string_view name);
const char* GifColorsName(GifColors colors);
