// SPDX-License-Identifier: GPL-2.0-or-later
// A size to fit: the settings under which the output of a list is at most a given number of
// bytes and at least nine tenths of it, found without touching the frame size or rate.
//
// MP4 and WebM aim at a bit rate with the encoder's own rate control, corrected once by what
// the first render wrote. WebP searches its quality, GIF first takes its best colours and then
// searches its LZW loss; both search on trial encodes of a few frames spread over the list
// (convert/size_estimate.h), scaled to the list by an estimate and then by what a render wrote.
// Every render goes to a scratch file beside the output, which replaces the output only when
// it fits, and is removed otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

#include "convert/conversion_settings.h"
#include "convert/size_estimate.h"
#include "platform/status.h"

class CPictureList;

// Whether a type can be made to fit a size.
bool OutputTypeFitsSize(OutputType type);

struct SizeFitResult {
    // kUnsupported for a type that cannot fit a size, kTooLarge... see code(): a size out of
    // reach is kUnsupported with the message naming the smallest reachable, kCancelled when
    // stopped, the render's own failure otherwise.
    tessaline::Status status;
    bool unreachable = false;   // even the smallest settings are larger than the size asked
    int64_t smallest = 0;       // then: about the smallest size reachable
    int64_t bytes = 0;          // the bytes written (ok)
    int renders = 0;            // whole renders made
    ConversionSettings chosen;  // the settings that were written
    bool ok() const { return status.ok(); }
};

// Renders `settings` (checked) to fit `maxBytes`, writing settings.outputPath only when it does.
// `avi` is unused (AVI cannot fit). `progress` hears each render's entry (may be empty).
SizeFitResult RenderToFit(const ConversionSettings& settings, CPictureList& list, int64_t maxBytes,
                          std::stop_token stop, int workers = 0,
                          const std::function<void(int done, int total)>& progress = {});
