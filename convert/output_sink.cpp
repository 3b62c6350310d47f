// SPDX-License-Identifier: GPL-2.0-or-later
#include "convert/output_sink.h"

#include <cstdio>

FrameDuration DurationOfOneFrame(AviRate rate) {
    // Zero seconds for an unusable rate keeps den above 0.
    if (rate.num <= 0 || rate.den <= 0) return {0, 1};
    return {rate.den, rate.num};
}

const std::string& OutputSink::FrameFolder() const {
    // Static, since a reference to it outlives the call.
    static const std::string kNone;
    return kNone;
}

std::string SequencePicturePath(const std::string& folder, OutputType type, int index) {
    char number[16];
    // Pads without cutting: 7 gives 007, 1234 stays 1234.
    std::snprintf(number, sizeof number, "%03d", index);
    return folder + "/render" + number + OutputTypeExtension(type);
}
