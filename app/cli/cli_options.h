// SPDX-License-Identifier: GPL-2.0-or-later
// The command line of tessaline-convert: what was asked for, before anything is checked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert/conversion_settings.h"
#include "convert/gif_colors.h"
#include "imaging/frame_shape.h"
#include "platform/status.h"

struct CliOptions {
    std::string typeName = "avi";
    std::string outputPath;
    std::optional<std::string> widthText;   // default: the first entry's width
    std::optional<std::string> heightText;  // default: the first entry's height
    std::string rateText = "15";            // as typed, read like the dialog's field
    bool rateGiven = false;                 // -r given; "source": the sources' own timing
    std::string codec = "uncompressed";
    bool codecGiven = false;  // -c was on the command line
    int quality = -1;         // --quality 0..100; -1: the codec's default
    int keyInterval = -1;     // --keyint N; -1: the codec's default
    int jobs = 0;             // --jobs N; 0: one per CPU allowed (or TESSALINE_THREADS)
    // --colors; only the GIF takes it
    std::optional<GifColors> gifColors;
    std::optional<int> gifLossy;   // --lossy 0..200; only the GIF takes it
    std::optional<Chroma> chroma;  // --chroma; only MP4, WebM and AVIF take it
    // Shaping the timeline: the span kept, a rate to sample it at, backward, back and forth.
    std::optional<std::string> fromText;
    std::optional<std::string> toText;
    std::optional<std::string> fpsText;
    std::optional<std::string> stillDurationText;  // --still-duration: a still's, with -r source
    bool reverse = false;
    bool bounce = false;
    // --scale and --fit; empty: the type's own resize, stretched
    std::optional<imaging::ScaleFilter> scale;
    std::optional<imaging::Fit> fit;
    // --estimate: the output's size and length are printed and nothing is written.
    bool estimate = false;
    // --max-size: the output is made to fit this many bytes.
    std::optional<int64_t> maxSize;
    std::optional<imaging::Rgba> background;  // --background
    bool listCodecs = false;
    bool open = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> inputs;
};

// Parses argv into `options`. A usage error is kUnsupported, with the reason.
tessaline::Status ParseCommandLine(int argc, char** argv, CliOptions& options);

// The --help text.
std::string UsageText();
