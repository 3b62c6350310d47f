// SPDX-License-Identifier: GPL-2.0-or-later
// Frame files of the GIF and SWF outputs and the finishing steps that assemble them.
#pragma once

#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "imaging/codecs/frame_sequence.h"
#include "platform/status.h"

// "temp%03d.gif" / "temp%03d.jpg" of frame i.
std::string GifFrameFileName(int i);
std::string JpegFrameFileName(int i);

// The whole-animation length value passed after "-time": trunc(10 * N / frameRate).
int GifTimeValue(int frameCount, double frameRate);

// Builds the whirlgif-style argument vector ("whirlgif", "-o", out, "-l", "-time", D, names),
// runs the GIF assembler over the frame files in `frameDir`, then removes the frame files
// (a missing one is not an error). The GIF's frames are compressed ahead on `workers` threads
// (0: the default count), with the loss `lossy` (0 to 200; 0: none). The Status is the
// assembler's: why it failed ("gif: cannot read .../temp003.gif"), kCancelled when `stop` was
// requested. The frame files are removed whatever the outcome.
tessaline::Status AssembleGifAnimation(const std::filesystem::path& frameDir, int frameCount,
                                       const std::string& outputPath, double frameRate,
                                       int workers = 0, int lossy = 0,
                                       const std::vector<int>* delays = nullptr,
                                       std::stop_token stop = {});
// With `delays` (hundredths, one a frame) the frames take those ("-delays a,b,...") in place
// of a share of the whole length.

// The delays in hundredths of frames shown for `durations` (known, above 0): each frame ends
// at its end time rounded to the nearest hundredth (halves up) less the delays already given,
// so the rounding is carried, and lasts at least 2 hundredths (browsers play less as 10).
std::vector<int> GifDelaysOf(const std::vector<codecs::FrameTime>& durations);
// Runs the SWF builder over the N JPEG frame files in `frameDir`, then removes them; the
// Status is the builder's.
tessaline::Status BuildSwfAnimation(const std::filesystem::path& frameDir, int frameCount,
                                    const std::string& outputPath, double frameRate, int width,
                                    int height, std::stop_token stop = {});
