// SPDX-License-Identifier: GPL-2.0-or-later
// The SWF builder: one SWF movie showing N JPEG pictures in order, width x height pixels.
#pragma once

#include <filesystem>
#include <stop_token>
#include <string>

#include "platform/status.h"

// Writes the movie of the `frameCount` JPEG files named in `fileNames`. `frameRate` is stored
// as the header's 8.8 fixed-point rate. Relative file names are resolved against `baseDir`;
// the JPEG files are only read. The message starts with "swf: "; the code tells arguments out
// of range (kUnsupported), a frame file that cannot be read (kIo), is no JPEG (kNotThisFormat)
// or is too large (kTooLarge), a failed write (kIo) and a stop request (kCancelled). On any
// failure the output file is left as it was. Once `stop` is requested the builder gives up at
// its next frame, and a file complete by then is not put in place.
tessaline::Status BuildSwfFromJpegs(const char* path, int frameCount, double frameRate, int width,
                                    int height, const char* const* fileNames,
                                    const std::filesystem::path& baseDir,
                                    std::stop_token stop = {});

// The SWF builder's entry point, as the animation assembly calls it: the same, 0 on success,
// non-zero on failure (with the message in `error` when given).
int Vastrel(const char* path, int frameCount, double frameRate, int width, int height,
            const char* const* fileNames, const std::filesystem::path& baseDir,
            std::string* error = nullptr);
