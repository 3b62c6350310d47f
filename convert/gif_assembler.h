// SPDX-License-Identifier: GPL-2.0-or-later
// The GIF assembler: takes a whirlgif-style command line and writes one animated GIF.
//   argv: "whirlgif" "-o" OUTPUT "-l" ("-time" D | "-delays" C,C,...) ["-lossy" N] FRAME...
// "-delays" gives each frame its own delay in hundredths (a frame past the list gets 2).
// "-l" loops forever. "-lossy" N (0 to 200) codes each frame's pixels with our own LZW coder,
// letting colours within a bound that grows with N stand for one another, the transparent index
// too where the screen under a frame is known (0, or no "-lossy": giflib's coder, every pixel
// as it is). Every pixel a viewer shows stays within the bound of what it shows without it.
// D is the length of the whole animation in tenths of a second; frame k (from 0) of N gets
// max(2, floor((k+1)*10*D/N) - delays already given) hundredths.
// Frame names without a folder are resolved against `baseDir`. Frame files are only read.
#pragma once

#include <filesystem>
#include <stop_token>
#include <string>

#include "platform/status.h"

// Writes the animation the command line asks for. The message starts with "gif: "; the code
// tells a frame file that cannot be read (kIo), is no GIF (kNotThisFormat), is damaged or does
// not fit the first frame (kDamaged), or is too large (kTooLarge), from a command line the
// assembler does not take (kUnsupported), a failed write (kIo) and a stop request
// (kCancelled). On any failure the output file is left as it was. The frames are read and
// compressed ahead on `workers` threads (0: ResolveWorkerCount()'s default); the bytes are the
// same for any number. Once `stop` is requested the assembly gives up at its next frame, and
// a file complete by then is not put in place.
tessaline::Status AssembleAnimatedGif(int argc, const char* const* argv,
                                      const std::filesystem::path& baseDir, int workers = 0,
                                      std::stop_token stop = {});

// The same as the assembler's entry point: 0 on success, non-zero on failure (with the
// message in `error` when given).
int AssembleGif(int argc, const char* const* argv, const std::filesystem::path& baseDir,
                std::string* error = nullptr);
