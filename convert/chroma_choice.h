// SPDX-License-Identifier: GPL-2.0-or-later
// The choice --chroma auto makes: whether the render's first frames look like a screen (flat
// areas meeting in hard colour edges, which 4:2:0 smears) or like a photograph (every pixel a
// little different from the next, where 4:2:0 costs nothing one sees).
#pragma once

#include <vector>

#include "imaging/ximage.h"

// What a look at some frames found, over pairs of neighbouring pixels.
struct ScreenLikeness {
    double flat = 0;  // the share of pairs of the very same colour
    double hard = 0;  // of the other pairs, the share whose colours differ by a hard edge
    bool screenLike() const { return flat >= 0.5 && hard >= 0.3; }
};

// Looks at the frames (any bit depth, at the output size); no frames look like a photograph.
ScreenLikeness JudgeScreenLikeness(const std::vector<CxImage>& frames);
