// SPDX-License-Identifier: GPL-2.0-or-later
// What the sinks share: the frame's transparency and bit depth, the one way an Open is refused,
// and whether a cancelled movie is kept.
#pragma once

#include <optional>
#include <string>

#include "convert/output_sink.h"
#include "imaging/transparency.h"

namespace outputs {

// What an output that cannot hold transparency makes of a frame's: blended onto the background's
// colour when one is given (its own alpha aside: the output is opaque), onto black in MP4 and
// WebM; the first seven types otherwise keep it as they always did (an icon's mask, a TGA's
// alpha). The types that hold it keep it.
inline void FlattenTransparency(const SinkSettings& settings, CxImage& image) {
    const OutputType type = settings.type;
    if (OutputTypeHoldsAlpha(type) || !image.AlphaIsValid()) return;
    if (const std::optional<imaging::Rgba>& background = settings.background) {
        imaging::CompositeOnto(image,
                               MakeRgb(background->red, background->green, background->blue));
    } else if (type == OutputType::Mp4 || type == OutputType::WebM) {
        imaging::CompositeOnto(image, MakeRgb(0, 0, 0));
    }
}

// Brings the picture to `depth` bits (8: the standard palette, 24).
inline void BringToDepth(CxImage& image, uint32_t depth) {
    if (image.GetBpp() < depth) {
        image.IncreaseBpp(depth);
    } else if (image.GetBpp() > depth) {
        image.DecreaseBpp(depth, true);
    }
}

// A refused Open: the code and reason of what refused (the headline when none is given).
inline SinkOpenResult Refused(tessaline::ErrorCode code, std::string headline, std::string why) {
    if (why.empty()) why = headline;
    return {tessaline::Status(code, std::move(why)), std::move(headline)};
}
inline SinkOpenResult Refused(const tessaline::Status& why, std::string headline) {
    return Refused(why.code(), std::move(headline), why.message());
}

// The same failure with the text a front end shows in its place.
inline tessaline::Status Retold(const tessaline::Status& why, std::string text) {
    return tessaline::Status(why.code(), std::move(text));
}

// A payload of one kind, as its sink's converters make it.
template <class Payload>
Payload* PayloadOf(PreparedFrame& frame) {
    return static_cast<Payload*>(frame.payload.get());
}

}  // namespace outputs
